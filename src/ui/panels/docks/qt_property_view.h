/*
 * Declares a dock widget that is also the IPropertyView its clients work with, so that they can
 * add rows without touching Qt. Rows are added by category and title, and most add calls hand back
 * a shared object through which the caller sets values and hears of changes. The mode is fixed at
 * construction and decides how category and title map to pages and grids. Expansion state can be
 * kept in two ways: by name, with expandedCategory and restoreExpandedState, or by position, with
 * saveExpandedState and updateLayoutLater.
 */
#pragma once

#include "ui/panels/docks/property_view.h"
#include "ui/panels/widgets/color_chooser.h"

#include <QtWidgets/QDockWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The pointers in this header need only declarations; code that uses the buttons or the accordion
// includes their headers itself.
class QPushButton;

namespace app::QtView {

class QtAccordion;
class QtAccordionPage;

// The property dock. In camera mode it has Update and Reset buttons and groups its rows by
// category (the page) and title (a labelled grid on that page); otherwise each title is a page
// with one grid. Docks of plug-ins are in plain mode with several pages open at once; the
// camera dock keeps one page open at a time.
class QtPropertyView : public QDockWidget, public IPropertyView {
public:
    // multipleOpen is handed on to the accordion and is independent of cameraMode; the constructor
    // does not derive one from the other.
    QtPropertyView(const std::wstring& title, QWidget* parent, bool cameraMode, bool multipleOpen);
    ~QtPropertyView() override;

    // Goes through Qt's close, so the closed event is raised just as when the user closes the
    // dock.
    void close() override;
    // Empties the page but keeps it in the accordion; an unknown title is ignored. The widget
    // taken out is deleted later from the event loop, so this may be called from a handler of one
    // of its rows.
    void clear(const std::wstring& title) override;
    void clearCategories() override;
    // Returns the existing grid for the pair if there is one. The page owns the grid, so callers
    // must not delete it or keep the pointer past clear() or clearCategories().
    PropertyGrid* addParameters(const std::wstring& category, const std::wstring& title) override;
    void updateLayout() override;
    // Empty when no page is open.
    std::wstring expandedCategory() override;
    // An empty title stands for the first page.
    void restoreExpandedState(const std::wstring& title) override;
    // Rows made here write straight into the parameters and share their ownership, so there is no
    // handle to keep. Null entries and the parameter named "Enabled" get no row.
    void addParameterContainer(const std::wstring& title,
                               const std::vector<std::shared_ptr<helper::Parameter>>& parameters) override;
    // Keep the returned pointer for as long as events are wanted: the row's widget does not keep
    // it alive. This holds for the handles of the other add methods too.
    std::shared_ptr<IPropertyViewPushParamater> addPushParameter(const std::wstring& category, const std::wstring& title,
                                                                 const std::wstring& label) override;
    std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                     const std::wstring& title,
                                                                     const std::wstring& label, bool value) override;
    std::shared_ptr<IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                   const std::wstring& title, const std::wstring& label,
                                                                   int value, int minimum, int maximum) override;
    // The colour is shown as given. One picked by the user has its top byte set to 0xFF before it
    // is stored and reported.
    std::shared_ptr<IPropertyViewColorParameter> addColorParameter(const std::wstring& category,
                                                                   const std::wstring& title, const std::wstring& label,
                                                                   uint32_t color) override;
    std::shared_ptr<IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category, const std::wstring& title,
                                                               const std::wstring& label, float value, float minimum,
                                                               float maximum) override;
    std::shared_ptr<IPropertyViewExposureParameter> addExposureParameter(const std::wstring& category,
                                                                         const std::wstring& title,
                                                                         const std::wstring& label, float value,
                                                                         float minimum, float maximum) override;
    std::shared_ptr<IPropertyViewListParameter> addListParameter(const std::wstring& category, const std::wstring& title,
                                                                 const std::wstring& label,
                                                                 const std::vector<std::wstring>& values,
                                                                 const std::wstring& selected) override;
    std::shared_ptr<IPropertyViewDynListParameter> addDynListParameter(const std::wstring& category,
                                                                       const std::wstring& title,
                                                                       const std::wstring& label,
                                                                       const std::vector<std::wstring>& values,
                                                                       const std::wstring& selected) override;
    std::shared_ptr<IPropertyViewStringParameter> addStringParameter(const std::wstring& category,
                                                                     const std::wstring& title,
                                                                     const std::wstring& label,
                                                                     const std::wstring& value) override;
    std::shared_ptr<IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& category,
                                                                         const std::wstring& title,
                                                                         const std::wstring& label,
                                                                         const std::wstring& path) override;
    void saveExpandedState() override;
    // Does nothing when the number of pages differs from the one at the last saveExpandedState, or
    // when nothing was saved.
    void updateLayoutLater() override;
    void bringToFront() override;
    void beginUpdate() override;
    void endUpdate() override;
    // Synchronous: the function has finished when this returns.
    void invoke(std::function<void()> function) override;
    void expandAll() override;

    // How colour rows ask for a colour (the colour dialog unless replaced); applies to the rows
    // made before and after.
    void setColorChooser(ColorChooser chooser);

    bool cameraMode() const { return cameraMode_; }
    QtAccordion* accordion() const { return accordion_; }
    // Null in plain mode, as is resetButton().
    QPushButton* updateButton() const { return updateButton_; }
    QPushButton* resetButton() const { return resetButton_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // First page of exactly this name, or null.
    QtAccordionPage* findPage(const std::wstring& title) const;
    // Plain mode: the grid a page shows its rows in; null when it has none yet.
    static PropertyGrid* firstGrid(QtAccordionPage* page);
    // Adds nothing for a parameter whose type code does not match its class.
    void addContainerRow(PropertyGrid* grid, const std::shared_ptr<helper::Parameter>& parameter);

    bool cameraMode_;
    // Owned by the dock's content frame through Qt and present in both modes.
    QtAccordion* accordion_;
    QPushButton* updateButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    // Open state per page in accordion order, written by saveExpandedState and read by
    // updateLayoutLater. It is not adjusted when pages come or go, hence the size check there.
    std::vector<bool> expandedBits_;
    // Camera mode: category + "_" + title -> the grid of that group.
    std::map<std::wstring, PropertyGrid*> groups_;
    // Shared with the colour rows, which see a replacement because the function is changed inside
    // this object. Pointing this member at a new object would leave existing rows with the old
    // chooser.
    std::shared_ptr<ColorChooser> colorChooser_;
};

} // namespace app::QtView
