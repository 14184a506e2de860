// The device controller's camera property lookups, trigger reaction, no-frame watchdog, colour
// pick and device loss.

#include "model/video_device_controller.h"

#include "model/pixel_pick.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

using namespace cvn_imagesource;

namespace app {

namespace {

constexpr int trigger_item = 47;
constexpr int trigger_switch_element = 2;
constexpr int trigger_list_element = 91;
constexpr int exposure_item = 27;
constexpr int exposure_element = 2;

} // namespace

// The source's list is refreshed only while it is empty; a filled list is handed out as it stands.
// Callers get weak pointers, so each one must be locked and skipped when its item is gone.
std::vector<std::weak_ptr<property_item>> VideoDeviceController::get_property_items()
{
    if (source->property_items.empty())
        source->refresh_properties();
    return {source->property_items.begin(), source->property_items.end()};
}

// Returns the first interface whose item id, element id and kind all match, or null. A matching
// item without the wanted element does not end the search; later items with the same id are still
// tried.
std::shared_ptr<property_interface> VideoDeviceController::find_property_interface(int item_id, int element_id, int kind)
{
    for (const auto& weak_item : get_property_items()) {
        const auto item = weak_item.lock();
        if (!item || item->id != item_id)
            continue;
        for (const auto& element : item->elements) {
            if (!element || element->id != element_id)
                continue;
            for (const auto& iface : element->interfaces) {
                if (iface && iface->interface_id == kind)
                    return iface; // keeps its item alive through the source's list
            }
        }
    }
    return nullptr;
}

std::shared_ptr<property_abs> VideoDeviceController::find_abs_interface(int item_id, int element_id)
{
    // Null means either that nothing matched or that the match is of another class, so callers
    // need one check for both.
    return std::dynamic_pointer_cast<property_abs>(find_property_interface(item_id, element_id, abs_kind));
}

std::shared_ptr<property_list> VideoDeviceController::find_list_interface(int item_id, int element_id)
{
    return std::dynamic_pointer_cast<property_list>(find_property_interface(item_id, element_id, list_kind));
}

std::shared_ptr<property_switch> VideoDeviceController::find_switch_interface(int item_id, int element_id)
{
    return std::dynamic_pointer_cast<property_switch>(find_property_interface(item_id, element_id, switch_kind));
}

bool VideoDeviceController::is_trigger_enabled()
{
    // The switch decides whenever it exists, even when it reads false; the list is asked only on a
    // device without that switch.
    if (const auto sw = find_switch_interface(trigger_item, trigger_switch_element))
        return sw->get_value();
    if (const auto list = find_list_interface(trigger_item, trigger_list_element))
        return list->get_value() == "On";
    return false;
}

float VideoDeviceController::get_exposure()
{
    const auto exposure = find_abs_interface(exposure_item, exposure_element);
    // Without an exposure property the result is 0, which adds nothing to the waiting time in
    // check_stalled.
    return exposure ? exposure->get_value() : 0.0f;
}

void VideoDeviceController::reset_properties()
{
    for (const auto& weak_item : get_property_items()) {
        const auto item = weak_item.lock();
        if (!item)
            continue;
        for (const auto& element : item->elements) {
            if (!element)
                continue;
            for (const auto& iface : element->interfaces) {
                if (!iface)
                    continue;
                // Caught per interface, so one property that refuses its default is logged and the
                // rest are still reset.
                try {
                    if (auto* range = dynamic_cast<property_range*>(iface.get()))
                        range->set_value(range->get_default());
                    else if (auto* abs = dynamic_cast<property_abs*>(iface.get()))
                        abs->set_value(abs->get_default());
                    else if (auto* sw = dynamic_cast<property_switch*>(iface.get()))
                        sw->set_value(sw->get_default());
                    else if (auto* list = dynamic_cast<property_list*>(iface.get()))
                        list->set_value(list->get_default());
                } catch (const std::exception& e) {
                    spdlog::error("Failed to reset '{0}': {1}", item->name + "::" + element->name, e.what());
                }
            }
        }
    }
}

void VideoDeviceController::property_changed_handler(property_interface& changed)
{
    const property_element* element = changed.parent;
    const property_item* item = element ? element->parent : nullptr;
    if (!item || item->id != trigger_item)
        return;
    // Element and kind must fit together: a list interface under the switch element, for instance,
    // does not restart the stream.
    const bool trigger_interface = (element->id == trigger_switch_element && changed.interface_id == switch_kind) ||
                                   (element->id == trigger_list_element && changed.interface_id == list_kind);
    if (!trigger_interface)
        return;
    // Called back from a property write: nothing may escape into the writer.
    try {
        // Read afresh instead of taken from the changed interface: on a device with both, a change
        // of the list still yields the switch's state.
        const bool triggered = is_trigger_enabled();
        if (!triggered) {
            // Untriggered, the camera streams again: live, even when it was stopped before.
            stop();
            // prepare_start refuses a source that is already live, so without the stop before it
            // this call would change nothing.
            start();
        }
        // A triggered camera delivers only on a trigger: the watchdog has nothing to wait for.
        rearm_watchdog(!triggered);
    } catch (const std::exception& e) {
        spdlog::error("VideoDeviceController::property_changed_handler: {}", e.what());
    }
}

void VideoDeviceController::devicelost_handler()
{
    device_lost = true;
}

// --- Watchdog ---

void VideoDeviceController::rearm_watchdog(bool armed)
{
    // Both counts start equal, so a device that delivers no frame at all is already reported when
    // the first period runs out.
    frame_count_ = 0;
    frame_count_at_check_ = 0;
    stall_check_time_ = now();
    stall_armed_ = armed;
}

void VideoDeviceController::set_stall_check_enabled(bool enabled)
{
    // Time spent with the check switched off must not count as silence, so the period begins anew
    // here.
    if (enabled)
        stall_check_time_ = now();
    stall_check_enabled_ = enabled;
}

// Meant to be called repeatedly: it compares the frame count with the one from the previous check,
// at most once per period. With 120 frames at the last check, 120 now means a stall; 130 is stored
// and the next period begins.
bool VideoDeviceController::check_stalled()
{
    if (!live_ || !stall_check_enabled_ || is_trigger_enabled() || source->is_paused())
        return false;
    // 5000 ms plus the exposure time, which may be long.
    const double exposure_ms = std::clamp(double(get_exposure()) * 1000.0, 0.0, 86400000.0);
    // An exposure of 2.5 gives 2500 ms and a period of 7500 ms. The clamp limits the addition to
    // one day but lets NaN through, which must not reach the integer cast and counts as 0.
    const int64_t period = 5000 + int64_t(std::isfinite(exposure_ms) ? exposure_ms : 0.0);
    const int64_t t = now();
    if (t - stall_check_time_ <= period)
        return false;
    stall_check_time_ = t;
    const uint64_t count = frame_count_;
    if (stall_armed_ && count == frame_count_at_check_) {
        // One silence is reported once: further checks return false until rearm_watchdog arms it
        // again, as the next successful start does.
        stall_armed_ = false;
        return true;
    }
    frame_count_at_check_ = count;
    return false;
}

// --- Colour pick ---

std::array<uint8_t, 4> VideoDeviceController::get_pixel(int x, int y)
{
    // While paused the colour comes from the stored snapshot, or is all zeros if there is none.
    // imageready_handler empties last_frame_ at the end of each delivery, so the live branch has a
    // picture to read during the frame callback.
    if (source->is_paused()) {
        const auto picture = stored_snapshot();
        return picture ? pick_pixel(picture->descriptor, x, y) : std::array<uint8_t, 4>{0, 0, 0, 0};
    }
    return pick_pixel(last_frame_, x, y);
}

} // namespace app
