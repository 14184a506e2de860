#pragma once

#include "plugins/measure/core/configuration.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Dodadar {

// A microscope with its magnifications. The dock changes it on the GUI thread while frame
// threads read the selected magnification (labels, scale bar), so every member sits behind the
// microscope's own lock and is handed out as a copy.
class Microscope {
public:
    // With one magnification "1x" (the defaults), which is selected.
    explicit Microscope(const std::wstring& name);
    // With the given magnifications and no selection.
    Microscope(const std::wstring& name, std::vector<std::shared_ptr<Configuration>> magnifications);

    std::wstring name() const;
    void setName(const std::wstring& name);

    std::vector<std::shared_ptr<Configuration>> magnifications() const;
    // Empty when none is selected.
    std::shared_ptr<Configuration> selectedMagnification() const;
    // Selects the given one (also one that is not, or no longer, in the list).
    void setSelectedMagnification(std::shared_ptr<Configuration> magnification);
    // The first magnification with exactly that name becomes the selected one; false (and no
    // change) when there is none.
    bool selectMagnification(const std::wstring& name);
    void addMagnification(std::shared_ptr<Configuration> magnification);
    // Removes the first magnification with exactly that name; the selection stays as it is.
    void removeMagnification(const std::wstring& name);

private:
    mutable std::mutex mutex_;
    std::wstring name_;
    std::vector<std::shared_ptr<Configuration>> magnifications_;
    std::shared_ptr<Configuration> selected_;
};

} // namespace Dodadar
