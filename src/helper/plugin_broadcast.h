#pragma once

#include <memory>

namespace cvn_imagesource {
struct DeviceID;
}
namespace cvngx {
class Graphics;
}

namespace app {

// What the device model asks of the plug-ins, which live above it: drawing their overlays into
// a saved image and hearing that a device closed. The plug-in registry implements it and
// start-up installs it; until then (and in snap mode, which has no plug-ins) the calls do
// nothing.
class IPluginBroadcast {
public:
    virtual ~IPluginBroadcast() = default;

    // Whether onRender may draw anything at all. When not, a saved image needs no drawing
    // surface, which costs more than turning the picture upright; a broadcast that cannot tell
    // says yes.
    virtual bool renders() const { return true; }

    // Every plug-in draws its overlay of the device into an off-screen target (a saved image or
    // a recorded frame), in image coordinates.
    virtual void onRender(const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics) = 0;
    // Every plug-in lets go of what it keeps for the device.
    virtual void onDeviceClosed(const cvn_imagesource::DeviceID& device) = 0;
};

// Installs the broadcast the model calls; nullptr removes it.
void install_plugin_broadcast(std::shared_ptr<IPluginBroadcast> broadcast);

// The installed broadcast, or one that does nothing. The caller's copy keeps it alive during the
// call even when another is installed meanwhile.
std::shared_ptr<IPluginBroadcast> plugin_broadcast();

} // namespace app
