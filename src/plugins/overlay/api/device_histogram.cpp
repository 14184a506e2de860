#include "plugins/overlay/api/device_histogram.h"

#include "model/histogram.h"

namespace ScriptImpl {

bool DeviceHistogram::readChannel(int channel, Channel& values)
{
    const std::shared_ptr<app::Histogram> histogram = histogram_.lock();
    if (!histogram)
        return false;
    // Asks the frame path for counts and takes the newest; zeros until the first ones exist.
    values = histogram->channel(channel);
    return true;
}

} // namespace ScriptImpl
