#pragma once

#include "helper/event.h"
#include "helper/view_base.h"
#include "ui/panels/docks/property_view_parameter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace helper {
class Parameter;
}

namespace app::QtView {
class PropertyGrid;
}

namespace app {

// A dock of typed rows in collapsible pages. A page is picked by its title; in a camera
// property dock the rows of a page are further grouped by a category and a title. The rows
// are returned as adaptors that the caller keeps; releasing one detaches it from its widget.
class IPropertyView : public IViewBase {
public:
    ~IPropertyView() override = default;

    // Closes the dock; closed is raised first.
    virtual void close() = 0;
    // Deletes the first widget (its grid) of the first page with that title; the page stays.
    virtual void clear(const std::wstring& title) = 0;
    // Deletes every page.
    virtual void clearCategories() = 0;
    // The grid of that page and group, made when it does not exist yet.
    virtual QtView::PropertyGrid* addParameters(const std::wstring& category, const std::wstring& title) = 0;
    virtual void updateLayout() = 0;
    // The title of the first open page; empty when none is open.
    virtual std::wstring expandedCategory() = 0;
    // Opens the first page with that title (an empty title: the first page).
    virtual void restoreExpandedState(const std::wstring& title) = 0;
    // One row per parameter (none for one named "Enabled"); each row writes into its parameter.
    virtual void addParameterContainer(const std::wstring& title,
                                       const std::vector<std::shared_ptr<helper::Parameter>>& parameters) = 0;
    virtual std::shared_ptr<IPropertyViewPushParamater> addPushParameter(const std::wstring& category,
                                                                         const std::wstring& title,
                                                                         const std::wstring& label) = 0;
    virtual std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                             const std::wstring& title,
                                                                             const std::wstring& label, bool value) = 0;
    virtual std::shared_ptr<IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                           const std::wstring& title,
                                                                           const std::wstring& label, int value,
                                                                           int minimum, int maximum) = 0;
    virtual std::shared_ptr<IPropertyViewColorParameter> addColorParameter(const std::wstring& category,
                                                                           const std::wstring& title,
                                                                           const std::wstring& label, uint32_t color) = 0;
    virtual std::shared_ptr<IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category,
                                                                       const std::wstring& title,
                                                                       const std::wstring& label, float value,
                                                                       float minimum, float maximum) = 0;
    virtual std::shared_ptr<IPropertyViewExposureParameter> addExposureParameter(const std::wstring& category,
                                                                                 const std::wstring& title,
                                                                                 const std::wstring& label, float value,
                                                                                 float minimum, float maximum) = 0;
    virtual std::shared_ptr<IPropertyViewListParameter> addListParameter(const std::wstring& category,
                                                                         const std::wstring& title,
                                                                         const std::wstring& label,
                                                                         const std::vector<std::wstring>& values,
                                                                         const std::wstring& selected) = 0;
    virtual std::shared_ptr<IPropertyViewDynListParameter> addDynListParameter(const std::wstring& category,
                                                                               const std::wstring& title,
                                                                               const std::wstring& label,
                                                                               const std::vector<std::wstring>& values,
                                                                               const std::wstring& selected) = 0;
    virtual std::shared_ptr<IPropertyViewStringParameter> addStringParameter(const std::wstring& category,
                                                                             const std::wstring& title,
                                                                             const std::wstring& label,
                                                                             const std::wstring& value) = 0;
    virtual std::shared_ptr<IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& category,
                                                                                 const std::wstring& title,
                                                                                 const std::wstring& label,
                                                                                 const std::wstring& path) = 0;
    // Remembers which pages are open, one bit per page.
    virtual void saveExpandedState() = 0;
    // Soon after (from the event loop) reopens the remembered pages and closes the others,
    // unless pages were added or removed since.
    virtual void updateLayoutLater() = 0;
    virtual void bringToFront() = 0;
    // Screen updates off and on again around a refill.
    virtual void beginUpdate() = 0;
    virtual void endUpdate() = 0;
    // Calls the function at once.
    virtual void invoke(std::function<void()> function) = 0;
    // Opens every page.
    virtual void expandAll() = 0;

    // The dock is about to close.
    Event<> closed;
    Event<> reset_clicked;
    Event<> update_clicked;
};

} // namespace app
