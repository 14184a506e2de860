/*
 * Fills a property dock with one row per device property element and keeps rows and device in
 * step. set_device() starts a rebuild, which builds the rows of the open category at once and the
 * others through staggered timeouts. A change in a row is written to its interface; for switches,
 * lists and pushes the other rows of the same item are then read again. Two tokens guard the
 * callbacks: rowsToken_ is replaced whenever the rows become outdated, and alive_ expires with the
 * controller. The refreshing_ flag keeps values written into the rows from going back to the
 * device.
 */
#include "ui/panels/docks/property_view_controller.h"

#include "helper/clock.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/property_model.h"
#include "imagesource/property_names.h"
#include "model/video_device_controller.h"
#include "ui/panels/docks/property_view.h"
#include "ui/panels/widgets/flag_scope.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace app {

using cvn_imagesource::property_element;
using cvn_imagesource::property_interface;
using cvn_imagesource::property_item;

namespace {

// Compared with property_item::id. These three items keep a group of their own in itemTitle(), and
// gain and exposure also get special treatment when their rows are built.
constexpr int32_t WhiteBalanceItem = 22;
constexpr int32_t GainItem = 26;
constexpr int32_t ExposureItem = 27;

// Compared with property_element::id. The first four fix the order in which the rows of an item
// begin; the last two are shown as a pair.
constexpr int32_t AutoElement = 0;
constexpr int32_t OnePushElement = 1;
constexpr int32_t ValueElement = 2;
constexpr int32_t AutoReferenceElement = 3;
constexpr int32_t AutoMaxValueAutoElement = 7;
constexpr int32_t AutoMaxValueElement = 8;

// Deferred rows fall due this far apart, so filling a large dock is spread over many short steps
// instead of one long one.
constexpr int RowStepMs = 4;
constexpr int RereadIntervalMs = 500;
constexpr int32_t RereadCount = 10; // runs nine times

// A text the device reported, for display. Devices are expected to report UTF-8; anything
// else is shown byte for byte rather than refused.
std::wstring fromDevice(const std::string& text)
{
    try {
        return helper::utf8_to_wide(text);
    } catch (const std::exception&) {
        return std::wstring(text.begin(), text.end());
    }
}

// The fallback is a function so that its text is made only when the key is missing.
std::wstring localized(const std::string& key, const std::function<std::wstring()>& fallback)
{
    try {
        return Localization::getStringOrThrow(key);
    } catch (const std::exception& e) {
        spdlog::error("Missing localization key: {}\n{}", key, e.what());
        return fallback();
    }
}

// Climbs from the interface to its element and on to the item. A break in that chain gives -1, the
// same value buildElementRow() uses for an element without an item.
int32_t itemIdOf(const property_interface& iface)
{
    if (!iface.parent || !iface.parent->parent)
        return -1;
    return iface.parent->parent->id;
}

// The first interface of that kind, as its class.
template <class T>
std::shared_ptr<T> firstOfKind(const property_element& element, int32_t kind)
{
    for (const auto& iface : element.interfaces) {
        // The search ends at the first interface of that kind; if it is not a T, the cast makes
        // the result null and later interfaces are not tried.
        if (iface && iface->interface_id == kind)
            return std::dynamic_pointer_cast<T>(iface);
    }
    return nullptr;
}

std::shared_ptr<property_element> firstWithId(const property_item& item, int32_t id)
{
    for (const auto& element : item.elements) {
        if (element && element->id == id)
            return element;
    }
    return nullptr;
}

} // namespace

PropertyViewController::PropertyViewController(IPropertyView* view) : PropertyViewController(view, Clock()) {}

// An empty clock is replaced by the steady one, which is what the one-argument constructor relies
// on.
PropertyViewController::PropertyViewController(IPropertyView* view, Clock clock)
    : TimeoutController(clock ? std::move(clock) : Clock(&helper::steady_time_ms)), view_(view),
      rowsToken_(std::make_shared<int>(0)), alive_(std::make_shared<int>(0))
{
    if (!view_)
        return;
    const std::weak_ptr<int> alive = alive_;
    // The dock may outlive the controller; its listeners cannot be removed, so they look first.
    view_->reset_clicked += [alive, this](IViewBase*) {
        if (!alive.expired())
            resetClicked();
    };
    view_->update_clicked += [alive, this](IViewBase*) {
        if (!alive.expired())
            updateClicked();
    };
}

// Destroying alive_ and rowsToken_ here is what makes the weak pointers held by listeners and
// timeouts expire.
PropertyViewController::~PropertyViewController() = default;

void PropertyViewController::set_device(std::shared_ptr<VideoDeviceController> device)
{
    std::lock_guard lock(mutex_);
    rowDelay_ = 0;
    // Replacing the token drops the last strong reference to the old one, so rows and rereads
    // still pending for the previous device do nothing when they fall due.
    rowsToken_ = std::make_shared<int>(0);
    // Must come before device_ changes: the dock still shows the old device's pages, and the open
    // one is stored under the old device's id.
    if (device_ && view_)
        expandedCategories_[device_->device_id()] = view_->expandedCategory();
    device_ = std::move(device);
    // invoke() calls the function at once, so the rebuild is finished when set_device() returns,
    // apart from the deferred rows, and it runs with the mutex held.
    if (view_)
        view_->invoke([this] { rebuild(); });
}

// Cuts the controller off from its dock: pending row callbacks expire and the adaptors are
// released. With view_ null, a later set_device() only stores the device and builds nothing.
void PropertyViewController::clear()
{
    rowsToken_ = std::make_shared<int>(0);
    rows_.clear();
    view_ = nullptr;
    device_.reset();
}

void PropertyViewController::update()
{
    TimeoutController::update();
}

// Wraps a timeout callback so that it runs only while the rows it was made for are current. Once
// the token is replaced it returns false, the same answer the one-shot callbacks give.
std::function<bool()> PropertyViewController::ofCurrentRows(std::function<bool()> callback) const
{
    return [token = std::weak_ptr<int>(rowsToken_), callback = std::move(callback)] {
        if (token.expired())
            return false;
        return callback();
    };
}

bool PropertyViewController::acceptsChange(const std::weak_ptr<void>& alive) const
{
    // The token is tested first, so refreshing_ is not read once the controller is gone. While
    // refreshRows() sets values, the flag makes the change handlers ignore the events this may
    // raise.
    return !alive.expired() && !refreshing_;
}

void PropertyViewController::rebuild()
{
    view_->beginUpdate();
    try {
        // The adaptors go before the pages, so each is detached while its widget still exists.
        rows_.clear();
        view_->clearCategories();
        if (device_) {
            const std::vector<ItemPtr> items = getItems();
            if (!items.empty()) {
                std::vector<std::wstring> categories;
                std::vector<std::wstring> names;
                for (const ItemPtr& item : items) {
                    categories.push_back(categoryTitle(*item));
                    names.push_back(fromDevice(item->name));
                }
                // The entry is empty for a device not seen before, or one left with no page open;
                // the category of the first item is opened then.
                std::wstring& remembered = expandedCategories_[device_->device_id()];
                const std::wstring open = remembered.empty() ? categories.front() : remembered;

                // The first pass makes every page and group in item order, but only the open
                // category gets its rows now. Without this the deferred rows would decide the
                // order of the pages. If no item has the remembered category any more, every row
                // is deferred.
                deferRows_ = false;
                for (size_t i = 0; i < items.size(); ++i) {
                    view_->addParameters(categories[i], itemTitle(*items[i]));
                    if (categories[i] == open)
                        addItemRows(*items[i], categories[i], names[i]);
                }
                view_->restoreExpandedState(open);

                // Each element handled from here on moves rowDelay_ forward. Three deferred
                // elements fall due after 4, 8 and 12 ms, and the layout update below also after
                // 12.
                deferRows_ = true;
                for (size_t i = 0; i < items.size(); ++i) {
                    if (categories[i] != open)
                        addItemRows(*items[i], categories[i], names[i]);
                }
            }
            // After the last deferred row, which falls due at the same time and was added first.
            addTimeout(ofCurrentRows([this] {
                if (view_)
                    view_->updateLayout();
                return false;
            }),
                       rowDelay_, -1);
        }
    } catch (const std::exception& e) {
        spdlog::error("PropertyViewController::set_device: {}", e.what());
    }
    // Reached after a failure too, since the exception is caught above; otherwise screen updates
    // would stay switched off.
    view_->endUpdate();
}

std::vector<PropertyViewController::ItemPtr> PropertyViewController::getItems() const
{
    std::vector<ItemPtr> items;
    // The device hands out weak references; items that have gone and items whose id is excluded
    // get no row.
    for (const auto& weak : device_->get_property_items()) {
        ItemPtr item = weak.lock();
        if (!item)
            continue;
        if (std::find(excludedItemIds_.begin(), excludedItemIds_.end(), item->id) != excludedItemIds_.end())
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

// Puts the well-known elements first and the rest in device order: ids 5, 2, 0 become rows 0, 2,
// 5. The handled list keeps an element from being added twice, and as it works by id, a second
// element with an id already handled gets no row.
void PropertyViewController::addItemRows(const property_item& item, const std::wstring& category,
                                         const std::wstring& itemName)
{
    std::vector<int32_t> handled;
    for (const int32_t id : {AutoElement, OnePushElement, ValueElement, AutoReferenceElement}) {
        if (const auto element = firstWithId(item, id)) {
            addElementRow(element, category, itemName);
            handled.push_back(id);
        }
    }
    addRemainingElementRows(item, category, itemName, handled);
    for (const auto& element : item.elements) {
        if (element && std::find(handled.begin(), handled.end(), element->id) == handled.end())
            addElementRow(element, category, itemName);
    }
}

void PropertyViewController::addRemainingElementRows(const property_item& item, const std::wstring& category,
                                                     const std::wstring& itemName, std::vector<int32_t>& handled)
{
    const auto maximumAuto = firstWithId(item, AutoMaxValueAutoElement);
    const auto maximum = firstWithId(item, AutoMaxValueElement);
    // Only a complete pair is placed here. A single one is not marked as handled, so the loop in
    // addItemRows() still adds it in device order.
    if (!maximumAuto || !maximum)
        return;
    addElementRow(maximumAuto, category, itemName);
    addElementRow(maximum, category, itemName);
    handled.push_back(AutoMaxValueAutoElement);
    handled.push_back(AutoMaxValueElement);
}

void PropertyViewController::addElementRow(const ElementPtr& element, const std::wstring& category,
                                           const std::wstring& itemName)
{
    if (!deferRows_) {
        buildElementRow(*element, category, itemName);
        return;
    }
    rowDelay_ += RowStepMs;
    // Runs after rebuild() has returned, so the texts are copied. The element is held weakly: if
    // the device drops it in the meantime, the row is left out.
    addTimeout(ofCurrentRows([this, weak = std::weak_ptr<property_element>(element), category, itemName] {
        if (const auto element = weak.lock(); element && view_)
            buildElementRow(*element, category, itemName);
        return false;
    }),
               rowDelay_, -1);
}

// Picks the row type from the first kind found, in the order push, switch, list, absolute, range.
// An element with both an absolute and a range interface therefore shows only the absolute one,
// and an element with none of them gets no row. In each branch the handler is connected after the
// starting values are set, so setting them writes nothing to the device.
void PropertyViewController::buildElementRow(const property_element& element, const std::wstring& category,
                                             const std::wstring& itemName)
{
    using namespace cvn_imagesource;
    try {
        const std::wstring label = elementTitle(element, itemName);
        // Must be the same title that rebuild() passed to addParameters(), so that the row lands
        // in the group already made for its item.
        const std::wstring group = element.parent ? itemTitle(*element.parent) : std::wstring();
        const int32_t itemId = element.parent ? element.parent->id : -1;
        const std::weak_ptr<void> alive = alive_;

        if (const auto push = firstOfKind<property_push>(element, push_kind)) {
            const auto row = view_->addPushParameter(category, group, label);
            if (!row)
                return;
            row->setEnabled(push->is_available());
            row->value_changed += [this, alive, push](IViewBase*) {
                if (!acceptsChange(alive))
                    return;
                push->push();
                // The push may change other values of the item some time later, so they are read
                // repeatedly, every 500 ms, and not at once.
                addReread(push, RereadCount, true);
            };
            // Keeping the adaptor holds the row attached to its widget, and the pair is what
            // refreshRows() walks through.
            rows_.push_back({row, push});
        } else if (const auto toggle = firstOfKind<property_switch>(element, switch_kind)) {
            toggle->refresh();
            const auto row = view_->addSwitchParameter(category, group, label, toggle->get_value());
            if (!row)
                return;
            row->setEnabled(toggle->is_available());
            row->value_changed += [this, alive, toggle](IViewBase*, bool value) {
                if (!acceptsChange(alive))
                    return;
                toggle->set_value(value);
                // Other elements of the item may depend on the switch, in value or availability.
                // They are read now and again later; the switch itself is left out because the
                // user has just set it.
                refreshRows(itemIdOf(*toggle), toggle.get());
                addReread(toggle, RereadCount, true);
            };
            rows_.push_back({row, toggle});
        } else if (const auto list = firstOfKind<property_list>(element, list_kind)) {
            std::vector<std::wstring> values;
            for (const std::string& value : list->get_values())
                values.push_back(fromDevice(value));
            list->refresh();
            const auto row = view_->addListParameter(category, group, label, values, fromDevice(list->get_value()));
            if (!row)
                return;
            row->setEnabled(list->is_available());
            row->value_changed += [this, alive, list](IViewBase*, std::wstring value) {
                if (!acceptsChange(alive))
                    return;
                list->set_value(helper::wide_to_utf8(value));
                refreshRows(itemIdOf(*list), list.get());
                // A single reread after 500 ms: the callback returns false, so it does not repeat.
                addReread(list, -1, false);
            };
            rows_.push_back({row, list});
        } else if (const auto abs = firstOfKind<property_abs>(element, abs_kind)) {
            abs->refresh();
            const bool logarithmic = abs->scale_flag == 0;
            if (itemId == ExposureItem) {
                if (const auto row = view_->addExposureParameter(category, group, label, abs->get_value(),
                                                                 abs->get_min(), abs->get_max())) {
                    row->setEnabled(abs->is_available());
                    row->setLogarithmic(logarithmic);
                    // The row was placed under the linear scale; a value equal to the one it holds
                    // would not move it, so the minimum goes first.
                    row->setValue(abs->get_min());
                    row->setValue(abs->get_value());
                    // The row is captured weakly because its own event stores this handler; a
                    // strong reference would form a cycle and the row would never be released.
                    row->value_changed += [this, alive, abs, weakRow = std::weak_ptr(row)](IViewBase*, float value) {
                        if (!acceptsChange(alive))
                            return;
                        abs->set_value(value);
                        // The repaint is queued with no delay instead of being done inside the
                        // row's own change event.
                        addTimeout(ofCurrentRows([weakRow] {
                            if (const auto shown = weakRow.lock())
                                shown->repaint();
                            return false;
                        }),
                                   0, -1);
                    };
                    rows_.push_back({row, abs});
                    return;
                }
            }
            // Also serves an exposure item whose special row could not be made.
            const auto row =
                view_->addAbsParameter(category, group, label, abs->get_value(), abs->get_min(), abs->get_max());
            if (!row)
                return;
            row->setEnabled(abs->is_available());
            row->setLogarithmic(logarithmic);
            row->setValue(abs->get_min());
            row->setValue(abs->get_value());
            if (itemId == GainItem)
                row->setUnit(L"dB");
            row->value_changed += [this, alive, abs](IViewBase*, float value) {
                if (acceptsChange(alive))
                    abs->set_value(value);
            };
            rows_.push_back({row, abs});
        } else if (const auto range = firstOfKind<property_range>(element, range_kind)) {
            range->refresh();
            const auto row = view_->addRangeParameter(category, group, label, range->get_value(), range->get_min(),
                                                      range->get_max());
            if (!row)
                return;
            row->setEnabled(range->is_available());
            row->value_changed += [this, alive, range](IViewBase*, int value) {
                if (acceptsChange(alive))
                    range->set_value(value);
            };
            rows_.push_back({row, range});
        }
    } catch (const std::exception& e) {
        // Caught for each element, so one failing interface costs only its own row.
        spdlog::error("PropertyViewController: the row of '{}' failed: {}", element.name, e.what());
    }
}

// Reads the item of this interface again after each interval, leaving out the interface itself. It
// is held weakly, and nothing is read while the device is not valid; the timeout still runs on
// when keep is true.
void PropertyViewController::addReread(const InterfacePtr& iface, int32_t count, bool keep)
{
    addTimeout(ofCurrentRows([this, weak = std::weak_ptr(iface), keep] {
        const auto changed = weak.lock();
        if (changed && device_ && device_->is_valid())
            refreshRows(itemIdOf(*changed), changed.get());
        return keep;
    }),
               RereadIntervalMs, count);
}

// Copies device values into the shown rows. An itemId of 0 takes the rows of all items, any other
// only those of that item: a switch in item 26 updates the other rows of 26 and leaves the rest
// alone. Push rows have no value and only get their enabled state.
void PropertyViewController::refreshRows(int32_t itemId, const property_interface* except)
{
    using namespace cvn_imagesource;
    const QtView::FlagScope refreshing(refreshing_);
    // Works on a copy, so the loop and its adaptors stay valid even if rows_ changes while a row
    // is being set.
    const std::vector<PropertyRow> rows = rows_;
    for (const PropertyRow& shown : rows) {
        property_interface& iface = *shown.iface;
        if (&iface == except)
            continue;
        if (itemId != 0 && itemIdOf(iface) != itemId)
            continue;
        // A failed read, or an interface whose class does not fit its kind, is logged and the
        // remaining rows are still refreshed.
        try {
            shown.row->setEnabled(iface.is_available());
            switch (iface.interface_id) {
            case range_kind:
                if (const auto row = std::dynamic_pointer_cast<IPropertyViewRangeParameter>(shown.row)) {
                    auto& range = dynamic_cast<property_range&>(iface);
                    range.refresh();
                    row->setValue(range.get_value());
                }
                break;
            case abs_kind: {
                // Read before the row type is known, because an absolute value may be shown by a
                // plain or by an exposure row.
                auto& abs = dynamic_cast<property_abs&>(iface);
                abs.refresh();
                if (const auto row = std::dynamic_pointer_cast<IPropertyViewAbsParameter>(shown.row))
                    row->setValue(abs.get_value());
                else if (const auto exposure = std::dynamic_pointer_cast<IPropertyViewExposureParameter>(shown.row))
                    exposure->setValue(abs.get_value());
                break;
            }
            case switch_kind:
                if (const auto row = std::dynamic_pointer_cast<IPropertyViewSwitchParamater>(shown.row)) {
                    auto& toggle = dynamic_cast<property_switch&>(iface);
                    toggle.refresh();
                    row->setValue(toggle.get_value());
                }
                break;
            case list_kind:
                if (const auto row = std::dynamic_pointer_cast<IPropertyViewListParameter>(shown.row)) {
                    auto& list = dynamic_cast<property_list&>(iface);
                    list.refresh();
                    row->setValue(fromDevice(list.get_value()));
                }
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            spdlog::error("PropertyViewController::refreshRows: {}", e.what());
        }
    }
}

std::wstring PropertyViewController::categoryTitle(const property_item& item) const
{
    return localized(fmt::format("Properties/Categories/{}", item.category),
                     [&] { return fromDevice(item.category); });
}

std::wstring PropertyViewController::itemTitle(const property_item& item) const
{
    const bool ownGroup = item.id == WhiteBalanceItem || item.id == GainItem || item.id == ExposureItem;
    // Items with one element share a common group instead of each having a heading for a single
    // row. An item with id 30 and one element goes there, while item 26 keeps its own group even
    // with one.
    if (item.elements.size() == 1 && !ownGroup)
        return localized("Messages/Miscellaneous", [] { return std::wstring(L"Miscellaneous"); });
    return localized(fmt::format("Properties/{}/Item", cvn_imagesource::item_name(item.id)),
                     [&] { return fromDevice(item.name); });
}

std::wstring PropertyViewController::elementTitle(const property_element& element, const std::wstring& itemName) const
{
    const property_item* item = element.parent;
    const std::string key = fmt::format("Properties/{}/{}", item ? cvn_imagesource::item_name(item->id) : "",
                                        cvn_imagesource::element_name(element.id));
    return localized(key, [&] {
        // A lone element usually sits in the shared group, where its own name would not tell which
        // item it belongs to, so the item's name is used.
        if (item && item->elements.size() == 1)
            return itemName;
        return fromDevice(element.name);
    });
}

void PropertyViewController::resetClicked()
{
    if (!device_ || !device_->is_valid())
        return;
    device_->reset_properties();
    // The reset changes values behind the rows, so all of them are read again; 0 and null mean no
    // item filter and no exception.
    refreshRows(0, nullptr);
}

void PropertyViewController::updateClicked()
{
    if (!device_ || !device_->is_valid())
        return;
    refreshRows(0, nullptr);
}

} // namespace app
