#pragma once

#include "plugins/measure/core/device_link.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Dodadar {

// The view/image transforms of one device. Keeps the device's view source weakly and looks it
// up again through the refresh function once it is gone (the view was closed and perhaps opened
// anew); without a view both transforms answer (0, 0). The GUI thread and frame threads use it
// at the same time, so the kept source sits behind a lock; the look-up and the transform run
// outside it.
class TransformHelper {
public:
    using Refresh = std::function<std::shared_ptr<IViewSource>()>;

    explicit TransformHelper(Refresh refresh);

    cvngx::Vec2f viewToImage(cvngx::Vec2f view);
    cvngx::Vec2f imageToView(cvngx::Vec2f image);
    // The current source, looked up when the kept one is gone; empty without a view.
    std::shared_ptr<IViewSource> source();
    // Forgets the kept source (the workspace moved to another device).
    void reset();

private:
    Refresh refresh_;
    std::mutex mutex_;
    std::weak_ptr<IViewSource> source_;
};

} // namespace Dodadar
