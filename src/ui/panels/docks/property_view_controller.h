#pragma once

#include "helper/timeout_controller.h"
#include "imagesource/device_id.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn_imagesource {
class property_element;
class property_interface;
class property_item;
} // namespace cvn_imagesource

namespace app {

class IPropertyView;
class IPropertyViewParameter;
class VideoDeviceController;

// Fills the camera property dock with one row per property element of the shown device,
// writes the user's changes to the camera and reads back what a change may have moved.
//
// Only the open page is built at once; the rows of the other pages follow 4 ms apart through
// the controller's own timeout list, which the owner runs with update() on every tick, and one
// re-layout comes after the last of them. GUI thread only.
class PropertyViewController : public TimeoutController {
public:
    explicit PropertyViewController(IPropertyView* view);
    // With the clock of the timeout list (milliseconds; tests step their own).
    PropertyViewController(IPropertyView* view, Clock clock);
    ~PropertyViewController();
    PropertyViewController(const PropertyViewController&) = delete;
    PropertyViewController& operator=(const PropertyViewController&) = delete;

    // Shows the device (none: an empty dock). Remembers the open page of the device shown so
    // far and drops everything still pending for it.
    void set_device(std::shared_ptr<VideoDeviceController> device);
    // Lets go of the rows, the view and the device, and of everything pending.
    void clear();
    // Runs the deferred rows and re-reads that are due.
    void update();

private:
    struct PropertyRow {
        std::shared_ptr<IPropertyViewParameter> row;
        std::shared_ptr<cvn_imagesource::property_interface> iface;
    };
    using ItemPtr = std::shared_ptr<cvn_imagesource::property_item>;
    using ElementPtr = std::shared_ptr<cvn_imagesource::property_element>;
    using InterfacePtr = std::shared_ptr<cvn_imagesource::property_interface>;

    void rebuild();
    std::vector<ItemPtr> getItems() const;
    void addItemRows(const cvn_imagesource::property_item& item, const std::wstring& category,
                     const std::wstring& itemName);
    void addRemainingElementRows(const cvn_imagesource::property_item& item, const std::wstring& category,
                                 const std::wstring& itemName, std::vector<int32_t>& handled);
    void addElementRow(const ElementPtr& element, const std::wstring& category, const std::wstring& itemName);
    void buildElementRow(const cvn_imagesource::property_element& element, const std::wstring& category,
                         const std::wstring& itemName);
    // Reads the rows of the item (0: of every item) back from the camera, except the row of
    // the interface given. The rows' handlers do not run meanwhile, so reading never writes.
    void refreshRows(int32_t itemId, const cvn_imagesource::property_interface* except);

    std::wstring categoryTitle(const cvn_imagesource::property_item& item) const;
    std::wstring itemTitle(const cvn_imagesource::property_item& item) const;
    std::wstring elementTitle(const cvn_imagesource::property_element& element, const std::wstring& itemName) const;

    // The callback as a timeout entry of the rows shown now: once the rows are dropped it does
    // nothing and ends.
    std::function<bool()> ofCurrentRows(std::function<bool()> callback) const;
    // Reads the interface's item back 500 ms after a change, count times less one (or once,
    // when keep is false).
    void addReread(const InterfacePtr& iface, int32_t count, bool keep);
    // Whether a row's change comes from the user (not from a refresh or a released controller).
    bool acceptsChange(const std::weak_ptr<void>& alive) const;

    void resetClicked();
    void updateClicked();

    IPropertyView* view_ = nullptr;
    std::shared_ptr<VideoDeviceController> device_;
    std::vector<PropertyRow> rows_;
    const std::vector<int32_t> excludedItemIds_{0, 63};
    std::map<cvn_imagesource::DeviceID, std::wstring> expandedCategories_;
    bool deferRows_ = false;
    std::mutex mutex_;
    int rowDelay_ = 0;
    // Set while refreshRows writes values into rows.
    bool refreshing_ = false;
    // Replaced whenever the rows are let go; entries made for older rows then do nothing.
    std::shared_ptr<int> rowsToken_;
    // Lives as long as the controller; the view's listeners and the rows' handlers hold it weakly.
    std::shared_ptr<int> alive_;
};

} // namespace app
