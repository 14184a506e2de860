/*
 * Turns the driver's control list into property items and carries reads and writes between those
 * items and the device. The constructor walks the controls once, keeps a cached copy of each and
 * groups them into items through a fixed table; later calls find a control by its V4L2 id. A read
 * first refreshes the cached flags, limits and value from the device, while a write first checks
 * availability against that cache and then stores what the driver answered. One mutex guards the
 * cached controls, and the helpers ending in _locked expect the caller to hold it.
 */
#include "vcaplib/v4l2/controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace VcapLib::v4l2 {

namespace {

// One row ties a V4L2 control to an element of an item. Rows that share an item repeat its name,
// because whichever of its controls is found first creates the item.
struct Known {
    uint32_t control;
    int item;
    const char* item_name;
    int element;
    const char* element_name;
};

// The controls the program has items for. The elements of an item are listed in this order.
constexpr Known known[] = {
    {V4L2_CID_BRIGHTNESS, ItemId::Brightness, "Brightness", ElementId::Value, "Value"},
    {V4L2_CID_CONTRAST, ItemId::Contrast, "Contrast", ElementId::Value, "Value"},
    {V4L2_CID_SATURATION, ItemId::Saturation, "Saturation", ElementId::Value, "Value"},
    {V4L2_CID_HUE, ItemId::Hue, "Hue", ElementId::Value, "Value"},
    {V4L2_CID_HUE_AUTO, ItemId::Hue, "Hue", ElementId::Auto, "Auto"},
    {V4L2_CID_GAIN, ItemId::Gain, "Gain", ElementId::Value, "Value"},
    {V4L2_CID_AUTOGAIN, ItemId::Gain, "Gain", ElementId::Auto, "Auto"},
    {V4L2_CID_GAMMA, ItemId::Gamma, "Gamma", ElementId::Value, "Value"},
    {V4L2_CID_SHARPNESS, ItemId::Sharpness, "Sharpness", ElementId::Value, "Value"},
    {V4L2_CID_BACKLIGHT_COMPENSATION, ItemId::BacklightCompensation, "Backlight Compensation", ElementId::Value,
     "Value"},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, ItemId::WhiteBalance, "White Balance", ElementId::Value, "Value"},
    {V4L2_CID_AUTO_WHITE_BALANCE, ItemId::WhiteBalance, "White Balance", ElementId::Auto, "Auto"},
    {V4L2_CID_DO_WHITE_BALANCE, ItemId::WhiteBalance, "White Balance", ElementId::OnePush, "One Push"},
    {V4L2_CID_RED_BALANCE, ItemId::WhiteBalance, "White Balance", ElementId::WhiteBalanceRed, "Red"},
    {V4L2_CID_BLUE_BALANCE, ItemId::WhiteBalance, "White Balance", ElementId::WhiteBalanceBlue, "Blue"},
    {V4L2_CID_EXPOSURE_ABSOLUTE, ItemId::Exposure, "Exposure", ElementId::Value, "Value"},
    {V4L2_CID_EXPOSURE_AUTO, ItemId::Exposure, "Exposure", ElementId::Auto, "Auto"},
    {V4L2_CID_FOCUS_ABSOLUTE, ItemId::Focus, "Focus", ElementId::Value, "Value"},
    {V4L2_CID_FOCUS_AUTO, ItemId::Focus, "Focus", ElementId::Auto, "Auto"},
    {V4L2_CID_ZOOM_ABSOLUTE, ItemId::Zoom, "Zoom", ElementId::Value, "Value"},
    {V4L2_CID_PAN_ABSOLUTE, ItemId::Pan, "Pan", ElementId::Value, "Value"},
    {V4L2_CID_TILT_ABSOLUTE, ItemId::Tilt, "Tilt", ElementId::Value, "Value"},
    {V4L2_CID_IRIS_ABSOLUTE, ItemId::Iris, "Iris", ElementId::Value, "Value"},
};

// The switch or mode that decides whether a value can be set, and whether its value allows it.
struct Gate {
    // The control whose cached value is tested, not the one being gated.
    uint32_t control;
    bool (*allows)(int32_t gate_value);
};

// For plain on/off switches: the value is free to be set while the automatic is 0.
bool off(int32_t v)
{
    return v == 0;
}
// In shutter priority the user sets the exposure time and the camera sets the iris, so the time
// can be written there as well as in manual mode.
bool exposure_manual(int32_t v)
{
    return v == V4L2_EXPOSURE_MANUAL || v == V4L2_EXPOSURE_SHUTTER_PRIORITY;
}
// The mirror case: aperture priority leaves the iris to the user. Both tests read the same mode
// control, so in shutter priority the exposure time is settable and the iris is not.
bool iris_manual(int32_t v)
{
    return v == V4L2_EXPOSURE_MANUAL || v == V4L2_EXPOSURE_APERTURE_PRIORITY;
}

// Several values may share one switch, as the colour temperature and the red and blue balance do.
// An empty result means that no switch governs the control and its own flags decide.
std::optional<Gate> gate_of(uint32_t id)
{
    switch (id) {
    case V4L2_CID_GAIN:
        return Gate{V4L2_CID_AUTOGAIN, off};
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
    case V4L2_CID_RED_BALANCE:
    case V4L2_CID_BLUE_BALANCE:
        return Gate{V4L2_CID_AUTO_WHITE_BALANCE, off};
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        return Gate{V4L2_CID_EXPOSURE_AUTO, exposure_manual};
    case V4L2_CID_IRIS_ABSOLUTE:
        return Gate{V4L2_CID_EXPOSURE_AUTO, iris_manual};
    case V4L2_CID_FOCUS_ABSOLUTE:
        return Gate{V4L2_CID_FOCUS_AUTO, off};
    case V4L2_CID_HUE:
        return Gate{V4L2_CID_HUE_AUTO, off};
    default:
        return std::nullopt;
    }
}

// Automatic is meant from the view of the exposure time, so aperture priority counts and shutter
// priority does not. This keeps the switch in step with exposure_manual: of the four standard
// modes, each satisfies exactly one of the two tests.
bool is_automatic_mode(int32_t mode)
{
    return mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_APERTURE_PRIORITY;
}

// Compares menu indexes, not positions: a driver may leave out entries, so a mode within minimum
// and maximum can still be missing.
bool offers(const Control& c, uint32_t index)
{
    return std::any_of(c.menu.begin(), c.menu.end(), [&](const MenuEntry& e) { return e.index == index; });
}

// The exposure mode the automatic switch writes: full automatic where the camera offers it,
// else aperture priority (all that many cameras offer besides manual).
std::optional<int32_t> automatic_exposure_mode(const Control& c)
{
    if (offers(c, V4L2_EXPOSURE_AUTO))
        return V4L2_EXPOSURE_AUTO;
    if (offers(c, V4L2_EXPOSURE_APERTURE_PRIORITY))
        return V4L2_EXPOSURE_APERTURE_PRIORITY;
    return std::nullopt;
}

// The type is checked too, because the mode logic needs a menu to look its entries up in.
bool is_exposure_mode_switch(const Control& c)
{
    return c.id == V4L2_CID_EXPOSURE_AUTO && c.type == V4L2_CTRL_TYPE_MENU;
}

// Picks the interface an element gets. The two exposure cases must come before the switch on the
// type, which would otherwise show the time as a raw range and the mode as a list. Types without
// an interface give nothing, and enumerate() drops those controls.
std::optional<InterfaceKind> kind_of(const Control& c)
{
    if (c.id == V4L2_CID_EXPOSURE_ABSOLUTE && c.type == V4L2_CTRL_TYPE_INTEGER)
        return InterfaceKind::absolute;
    if (is_exposure_mode_switch(c))
        return InterfaceKind::toggle;
    switch (c.type) {
    case V4L2_CTRL_TYPE_INTEGER:
        return InterfaceKind::range;
    case V4L2_CTRL_TYPE_BOOLEAN:
        return InterfaceKind::toggle;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        return InterfaceKind::list;
    case V4L2_CTRL_TYPE_BUTTON:
        return InterfaceKind::push;
    default:
        return std::nullopt;
    }
}

// Buttons hold no value, and a write-only control would refuse the query, so both keep their
// cached value.
bool readable(const Control& c)
{
    return c.type != V4L2_CTRL_TYPE_BUTTON && !(c.flags & V4L2_CTRL_FLAG_WRITE_ONLY);
}

// Exposure time is scaled, for example 156 units give 0.0156 s; any other control passes through
// unchanged.
double seconds(const Control& c, int32_t units)
{
    return c.id == V4L2_CID_EXPOSURE_ABSOLUTE ? units * exposure_unit_seconds : units;
}

} // namespace

ControlSet::ControlSet(std::shared_ptr<DeviceFile> file) : file_(std::move(file))
{
    std::lock_guard lock(mutex_);
    enumerate();
    build_items();
}

void ControlSet::enumerate()
{
    std::map<uint32_t, std::string> class_names;
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // With the NEXT_CTRL flag the driver answers with the first control above the given id and
    // writes that id back into q. The walk ends at the first failing call, normally the one after
    // the last control.
    while (file_->ioctl(VIDIOC_QUERYCTRL, &q) == 0) {
        const uint32_t id = q.id;
        if (q.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
            class_names[V4L2_CTRL_ID2CLASS(id)] = fixed_text(q.name);
        } else if (!(q.flags & V4L2_CTRL_FLAG_DISABLED)) {
            Control c;
            c.id = id;
            c.type = q.type;
            c.name = fixed_text(q.name);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            // A step of zero or less is stored as 1, so the cached step is always positive.
            c.step = q.step > 0 ? q.step : 1;
            c.default_value = q.default_value;
            c.flags = q.flags;
            // The default stands in until the device is asked below, and remains if the control
            // cannot be read or the read fails.
            c.value = q.default_value;
            if (kind_of(c)) {
                if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
                    // A menu's range is a handful of entries; a broken driver's is not walked.
                    for (int64_t i = std::max<int32_t>(c.minimum, 0); i <= c.maximum && i - c.minimum < 1024; ++i) {
                        v4l2_querymenu m{};
                        m.id = id;
                        m.index = static_cast<uint32_t>(i);
                        // A refused index is a gap in the menu, not its end, so the walk goes on.
                        // Storing the index with each entry keeps it right after a gap.
                        if (file_->ioctl(VIDIOC_QUERYMENU, &m) != 0)
                            continue;
                        // Integer menus carry a number instead of a text, so its decimal form
                        // becomes the entry's name.
                        c.menu.push_back({m.index, c.type == V4L2_CTRL_TYPE_MENU ? fixed_text(m.name)
                                                                                  : std::to_string(m.value)});
                    }
                }
                if (readable(c)) {
                    v4l2_control value{id, 0};
                    if (file_->ioctl(VIDIOC_G_CTRL, &value) == 0)
                        c.value = value.value;
                }
                controls_.push_back(std::move(c));
            }
        }
        // The struct is cleared so that nothing from the last answer goes back to the driver; the
        // id was saved above for this reason.
        q = v4l2_queryctrl{};
        q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    // Done after the walk, so a category is found wherever its class entry came in the list.
    // Without one the category stays empty.
    for (auto& c : controls_) {
        const auto name = class_names.find(V4L2_CTRL_ID2CLASS(c.id));
        if (name != class_names.end())
            c.category = name->second;
    }
}

void ControlSet::build_items()
{
    // The row number serves both as the index into the table and as the sort key for elements; -1
    // marks a control the table does not have.
    const auto rank = [](uint32_t control) {
        for (size_t i = 0; i < std::size(known); ++i)
            if (known[i].control == control)
                return static_cast<int>(i);
        return -1;
    };
    for (const auto& c : controls_) {
        const auto kind = kind_of(c);
        if (!kind)
            continue;
        const int k = rank(c.id);
        if (k < 0) {
            // Each such control gets a separate item under the shared id, so these items are told
            // apart by name or control, not by item id.
            items_.push_back({ItemId::Unknown, c.name, c.category, {{ElementId::Value, "Value", {{*kind, c.id}}}}});
            continue;
        }
        const Known& m = known[k];
        auto item = std::find_if(items_.begin(), items_.end(), [&](const PropertyItemInfo& i) { return i.id == m.item; });
        if (item == items_.end()) {
            // The item takes the category of whichever of its controls was enumerated first.
            items_.push_back({m.item, m.item_name, c.category, {}});
            // Adding to the vector may move its contents, so the iterator is taken anew.
            item = items_.end() - 1;
        }
        item->elements.push_back({m.element, m.element_name, {{*kind, c.id}}});
        // Drivers list controls by ascending id, which puts automatic gain before gain; sorting by
        // table row gives Value, then Auto. Every element here has exactly one interface, so
        // front() is valid.
        std::stable_sort(item->elements.begin(), item->elements.end(),
                         [&](const PropertyElementInfo& a, const PropertyElementInfo& b) {
                             return rank(a.interfaces.front().control) < rank(b.interfaces.front().control);
                         });
    }
}

// The pointer leads into controls_, which does not grow after construction, so it stays valid.
// What it points to may be read or changed only while the mutex is held.
Control* ControlSet::find_locked(uint32_t id)
{
    for (auto& c : controls_)
        if (c.id == id)
            return &c;
    return nullptr;
}

const Control* ControlSet::find_locked(uint32_t id) const
{
    for (const auto& c : controls_)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::optional<Control> ControlSet::control(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const Control* c = find_locked(id);
    // Hands out a copy, so the caller can use it after the lock is released.
    return c ? std::optional<Control>(*c) : std::nullopt;
}

bool ControlSet::available_locked(const Control& c) const
{
    if (file_->lost() || (c.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)))
        return false;
    // The switch needs both a manual and an automatic mode to write; with one of them missing it
    // could not be turned both ways.
    if (is_exposure_mode_switch(c) && (!offers(c, V4L2_EXPOSURE_MANUAL) || !automatic_exposure_mode(c)))
        return false;
    if (const auto gate = gate_of(c.id)) {
        // The cached switch decides, so availability follows a switch change at once.
        if (const Control* g = find_locked(gate->control))
            return gate->allows(g->value);
    }
    // Reached when no switch governs the control or the camera lacks that switch. Where the switch
    // exists, its value outranks this flag, which may be stale: after automatic gain is turned
    // off, gain's cached flags can still say inactive until its next read.
    return !(c.flags & V4L2_CTRL_FLAG_INACTIVE);
}

bool ControlSet::available(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const Control* c = find_locked(id);
    return c && available_locked(*c);
}

// Menu entries are not read again. If the value query fails, the new flags and limits are already
// stored while the old value stays; a control that cannot be read counts as refreshed with its
// cached value.
bool ControlSet::refresh_locked(Control& c)
{
    v4l2_queryctrl q{};
    q.id = c.id;
    if (file_->ioctl(VIDIOC_QUERYCTRL, &q) != 0)
        return false;
    // Limits may change with other settings (an exposure range with the frame rate).
    c.flags = q.flags;
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    c.step = q.step > 0 ? q.step : 1;
    c.default_value = q.default_value;
    if (!readable(c))
        return true;
    v4l2_control value{c.id, 0};
    if (file_->ioctl(VIDIOC_G_CTRL, &value) != 0)
        return false;
    c.value = value.value;
    return true;
}

// Touches the cache of this one control, and only on success. Other controls the driver changes
// along with it show up at their own next read.
bool ControlSet::write_locked(Control& c, int32_t value)
{
    v4l2_control v{c.id, value};
    if (file_->ioctl(VIDIOC_S_CTRL, &v) != 0)
        return false;
    // The driver answers with the value it took (clamped, rounded to its step).
    c.value = c.type == V4L2_CTRL_TYPE_BUTTON ? c.value : v.value;
    return true;
}

std::optional<ControlSet::Range> ControlSet::read_range(uint32_t id)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !refresh_locked(*c))
        return std::nullopt;
    return Range{c->value, c->minimum, c->maximum, c->default_value};
}

std::optional<ControlSet::Absolute> ControlSet::read_absolute(uint32_t id)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !refresh_locked(*c))
        return std::nullopt;
    return Absolute{seconds(*c, c->value), seconds(*c, c->minimum), seconds(*c, c->maximum),
                    seconds(*c, c->default_value)};
}

std::optional<ControlSet::Toggle> ControlSet::read_toggle(uint32_t id)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !refresh_locked(*c))
        return std::nullopt;
    // A test for non-zero would be wrong here: V4L2 numbers full automatic 0 and manual 1.
    if (is_exposure_mode_switch(*c))
        return Toggle{is_automatic_mode(c->value), is_automatic_mode(c->default_value)};
    return Toggle{c->value != 0, c->default_value != 0};
}

std::optional<ControlSet::List> ControlSet::read_list(uint32_t id)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !refresh_locked(*c))
        return std::nullopt;
    // An empty value and the index -1 remain when no offered entry matches the current or the
    // default value.
    List list{{}, {}, -1};
    for (size_t i = 0; i < c->menu.size(); ++i) {
        list.values.push_back(c->menu[i].name);
        if (c->menu[i].index == static_cast<uint32_t>(c->value))
            list.value = c->menu[i].name;
        // The position in the returned list, not the menu index: with entries 1 and 3 offered and
        // a default of 3, this gives 1.
        if (c->menu[i].index == static_cast<uint32_t>(c->default_value))
            list.default_index = static_cast<int>(i);
    }
    return list;
}

bool ControlSet::write_range(uint32_t id, int32_t value)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    // The value goes to the driver as given, without a check against the cached limits.
    return c && available_locked(*c) && write_locked(*c, value);
}

bool ControlSet::write_absolute(uint32_t id, double value)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    // NaN would pass through the clamp below, and converting it to an integer is undefined.
    if (!c || !available_locked(*c) || !std::isfinite(value))
        return false;
    const double units = c->id == V4L2_CID_EXPOSURE_ABSOLUTE ? value / exposure_unit_seconds : value;
    // Rounding comes first because the division can land just below a whole number and the cast
    // would cut it off. With a maximum of 5000, 0.01 s writes 100 and 1 s writes 5000. Clamping to
    // the limits last read also keeps the cast within 32 bits.
    const double clamped = std::clamp(std::round(units), static_cast<double>(c->minimum), static_cast<double>(c->maximum));
    return write_locked(*c, static_cast<int32_t>(clamped));
}

bool ControlSet::write_toggle(uint32_t id, bool on)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !available_locked(*c))
        return false;
    if (is_exposure_mode_switch(*c)) {
        const auto automatic = automatic_exposure_mode(*c);
        // Off writes full manual, even if the camera was in shutter priority.
        return automatic && write_locked(*c, on ? *automatic : V4L2_EXPOSURE_MANUAL);
    }
    return write_locked(*c, on ? 1 : 0);
}

bool ControlSet::write_list(uint32_t id, const std::string& entry)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    if (!c || !available_locked(*c))
        return false;
    for (const auto& e : c->menu)
        if (e.name == entry)
            return write_locked(*c, static_cast<int32_t>(e.index));
    return false;
}

bool ControlSet::push(uint32_t id)
{
    std::lock_guard lock(mutex_);
    Control* c = find_locked(id);
    // The type check keeps this call from writing 1 into an ordinary control. For a button the
    // write itself is the action and V4L2 ignores the number.
    return c && c->type == V4L2_CTRL_TYPE_BUTTON && available_locked(*c) && write_locked(*c, 1);
}

} // namespace VcapLib::v4l2
