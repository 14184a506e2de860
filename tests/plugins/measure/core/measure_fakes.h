#pragma once

// A device for the measurement core's tests: a live view that scales and shifts, and the link
// that reports it and the device's format. Both may be changed while other threads use them.

#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/measure/core/label_handle.h"
#include "plugins/measure/core/transform_context.h"

#include "support/fixtures.h"

#include <memory>
#include <mutex>

namespace measure_test {

// view = image × zoom + offset.
class FakeView : public Dodadar::IViewSource {
public:
    FakeView(float zoom_ = 1.f, cvngx::Vec2f offset_ = {}) : zoom(zoom_), offset(offset_) {}

    cvngx::Vec2f viewToImage(cvngx::Vec2f v) const override
    {
        return {(v.x - offset.x) / zoom, (v.y - offset.y) / zoom};
    }
    cvngx::Vec2f imageToView(cvngx::Vec2f p) const override { return {p.x * zoom + offset.x, p.y * zoom + offset.y}; }
    float rotation() const override { return angle; }
    bool isHorizontalFlip() const override { return flipH; }
    bool isVerticalFlip() const override { return flipV; }
    cvngx::Vec2f displayedSize() const override { return displayed; }
    app::ILiveView* view() const override { return reinterpret_cast<app::ILiveView*>(const_cast<FakeView*>(this)); }

    float zoom;
    cvngx::Vec2f offset;
    float angle = 0.f;
    bool flipH = false;
    bool flipV = false;
    cvngx::Vec2f displayed{640.f, 480.f};
};

class FakeLink : public Dodadar::IDeviceLink {
public:
    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID&) override
    {
        std::lock_guard lock(mutex_);
        ++lookups_;
        return view_;
    }
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID&) override
    {
        std::lock_guard lock(mutex_);
        return format_;
    }

    void setView(std::shared_ptr<Dodadar::IViewSource> view)
    {
        std::lock_guard lock(mutex_);
        view_ = std::move(view);
    }
    void setFormat(cvngx::Vec2f format)
    {
        std::lock_guard lock(mutex_);
        format_ = format;
    }
    int lookups()
    {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Dodadar::IViewSource> view_;
    cvngx::Vec2f format_{640.f, 480.f};
    int lookups_ = 0;
};

class FakeLabel : public Dodadar::ILabelHandle {
public:
    explicit FakeLabel(cvngx::Vec2i size_) : size_(size_) {}
    cvngx::Vec2i size() const override { return size_; }

private:
    cvngx::Vec2i size_;
};

// A context without a workspace: the view scales and shifts the image, the image covers
// imageSize pixels, and one unit is `dots` pixels.
class FakeContext : public Dodadar::ITransformContext {
public:
    cvngx::Vec2f imageToView(cvngx::Vec2f p) override { return view.imageToView(p); }
    cvngx::Vec2f viewToImage(cvngx::Vec2f v) override { return view.viewToImage(v); }
    float dotsPerUnit() override { return dots; }
    std::shared_ptr<Dodadar::IMeasureObject> activeObject() override { return nullptr; }
    std::vector<std::shared_ptr<Dodadar::IMeasureObject>> selectedObjects() override { return {}; }
    cvngx::Rect imageRectInView() override
    {
        const auto p0 = view.imageToView({0, 0});
        const auto p1 = view.imageToView(imageSize);
        return cvngx::Rect(static_cast<int32_t>(p0.x), static_cast<int32_t>(p0.y), static_cast<int32_t>(p1.x),
                           static_cast<int32_t>(p1.y));
    }
    std::wstring unitSymbol() override { return L"mm"; }
    float convertValue(float value) override { return value; }
    std::string formatValue(float value) override { return std::to_string(value); }

    FakeView view;
    cvngx::Vec2f imageSize{640.f, 480.f};
    float dots = 1.f;
};

// Puts every appearance parameter back to its default, so tests that change them leave the
// process-wide set as they found it.
inline void resetAppearance()
{
    for (const auto& p : Dodadar::appearanceParameters().parameterList()) {
        if (auto* i = dynamic_cast<helper::IntParameter*>(p.get()))
            i->setValue(i->defaultValue);
        else if (auto* b = dynamic_cast<helper::boolParameter*>(p.get()))
            b->setValue(b->defaultValue);
    }
}

// A settings directory of its own: XDG_CONFIG_HOME points into a temporary folder.
class SettingsHome {
public:
    SettingsHome() : xdg_("XDG_CONFIG_HOME", dir_.path().string()) {}
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv xdg_;
};

} // namespace measure_test
