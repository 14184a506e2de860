#pragma once

// The simulated camera whose settings files the durability tables spoil, and the sessions of the
// program that read those files and write them back.

#include "model/main_model.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/overlay/plugin_overlay.h"
#include "support/fixtures.h"
#include "support/named_device_overlay_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace durability {

inline const std::wstring camera = L"SimCam C2592 (1a2b3c4d)";
inline const std::string cameraFile = "SimCam C2592 (1a2b3c4d)";
inline const cvn_imagesource::DeviceID cameraId{L"SimCam C2592", L"1a2b3c4d"};

// The measurement workspace's view of a device whose format is known and whose view is not.
class FixedFormatLink : public Dodadar::IDeviceLink {
public:
    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID&) override { return nullptr; }
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID&) override { return {640.f, 480.f}; }
};

// Opens the camera (reading its device state, histogram, sequence and filter files) and closes
// it (writing them).
inline void openAndCloseCamera()
{
    app::MainModel model;
    EXPECT_TRUE(model.open_device(camera, false));
    model.close_all_devices();
}

// The overlay plug-in with the camera opened and closed: its list and, for an enabled script,
// the script's parameter file are read and written. enableGrid first writes a list that enables
// the grid script.
inline void overlaySession(const std::filesystem::path& settings, bool enableGrid)
{
    if (enableGrid)
        testsupport::write_file_bytes(settings / (cameraFile + "_overlays.json"),
                                      R"({"overlays": {"grid": {"enabled": true}}})");
    app::PluginOverlay plugin(nullptr, std::make_shared<testsupport::NamedDeviceOverlayHost>());
    plugin.onDeviceOpened(cameraId);
    plugin.onDeviceClosed(cameraId);
}

} // namespace durability
