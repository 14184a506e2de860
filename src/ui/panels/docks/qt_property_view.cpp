/*
 * Builds and runs a dock that shows labelled parameter rows on the pages of an accordion. The add
 * calls for single rows go through addParameters, which finds or makes the grid for a category and
 * title, then a row builder puts a label and an editor into it, and an adaptor is returned to the
 * caller. addParameterContainer instead ties rows directly to helper::Parameter objects and
 * returns nothing. Work on page heights is often put off to the event loop, where pages are looked
 * up again by name or position. The raw grid pointers in groups_ have to be dropped together with
 * the grids they name.
 */
#include "ui/panels/docks/qt_property_view.h"

#include "helper/localization.h"
#include "helper/parameter.h"
#include "ui/panels/docks/qt_property_view_parameters.h"
#include "ui/panels/docks/side_dock.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/dyn_list_parameter.h"
#include "ui/panels/widgets/exposure_parameter.h"
#include "ui/panels/widgets/filename_parameter.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/string_parameter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace app::QtView {

namespace {

// The left border kept here is the divider between the two buttons: Update stands first in the row
// and draws no right border of its own.
const char* const ResetStyle =
    "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid #3f3f46; "
    "\tborder-left: 1px solid #3f3f46;}QPushButton:hover{ \tborder: 1px solid #007acc;\tpadding-left: 1px;}"
    "QPushButton:pressed{ \tbackground-color: #007acc;\tborder: 1px solid #007acc;\tpadding-left: 1px;}";
const char* const UpdateStyle =
    "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid #3f3f46; "
    "\tborder-left: none;}QPushButton:hover{ \tborder: 1px solid #007acc;\tpadding-left: 0px;}"
    "QPushButton:pressed{ \tbackground-color: #007acc;\tborder: 1px solid #007acc;\tpadding-left: 0px;}";
const char* const GroupLabelStyle =
    "QLabel{ \tpadding-left: 16px;\tbackground-color: #3f3f46;\tborder: none;   min-height: 24px;   max-height: 24px;}";

// Compared exactly, case included. addParameterContainer gives a parameter of this name no row.
const wchar_t* const EnabledParameterName = L"Enabled";

QString qt(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The parameter as its class when its type code says so; null when code and class disagree.
template <typename P>
std::shared_ptr<P> asKind(const std::shared_ptr<helper::Parameter>& parameter)
{
    if (parameter->type != P::kind)
        return nullptr;
    // The result shares ownership with the argument, so a handler that captures it keeps the
    // parameter itself alive.
    return std::dynamic_pointer_cast<P>(parameter);
}

} // namespace

// The chooser sits behind a shared_ptr because colour rows keep a reference to the same object;
// setColorChooser can then replace the function inside it for rows that already exist.
QtPropertyView::QtPropertyView(const std::wstring& title, QWidget* parent, bool cameraMode, bool multipleOpen)
    : QDockWidget(qt(title), parent), cameraMode_(cameraMode), accordion_(nullptr),
      colorChooser_(std::make_shared<ColorChooser>(chooseColorWithDialog))
{
    auto* content = new QFrame(this);
    auto* layout = new QGridLayout(content);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    accordion_ = new QtAccordion(content);
    accordion_->setMultipleOpen(multipleOpen);

    // Only camera mode fills grid row 0. The accordion goes into row 1 in both modes, so in plain
    // mode row 0 is simply empty and takes no height.
    if (cameraMode_) {
        auto* buttons = new QFrame(content);
        auto* buttonLayout = new QHBoxLayout(buttons);
        buttonLayout->setSpacing(0);
        buttonLayout->setContentsMargins(0, 0, 0, 0);
        updateButton_ = new QPushButton(qt(Localization::getString("Messages/Update")), buttons);
        resetButton_ = new QPushButton(qt(Localization::getString("Messages/Reset")), buttons);
        updateButton_->setStyleSheet(QString::fromLatin1(UpdateStyle));
        resetButton_->setStyleSheet(QString::fromLatin1(ResetStyle));
        buttonLayout->addWidget(updateButton_);
        buttonLayout->addWidget(resetButton_);
        // With the dock as context object, Qt drops the connection when the dock is destroyed, so
        // the captured pointer is not used after that.
        QObject::connect(updateButton_, &QPushButton::clicked, this, [this] {
            guardSlot("QtPropertyView: update clicked", [&] { update_clicked.raise(this); });
        });
        QObject::connect(resetButton_, &QPushButton::clicked, this, [this] {
            guardSlot("QtPropertyView: reset clicked", [&] { reset_clicked.raise(this); });
        });
        layout->addWidget(buttons, 0, 0);
        // The button row keeps its natural height and the accordion's row receives all the spare
        // height.
        layout->setRowStretch(0, 0);
        layout->setRowStretch(1, 1);
    }
    layout->addWidget(accordion_, 1, 0);
    setUpSideDock(*this, content, 360);
}

// Nothing to release by hand: the widgets belong to their Qt parents, and groups_ only points at
// grids. The closed event is raised from closeEvent, not from here.
QtPropertyView::~QtPropertyView() = default;

void QtPropertyView::closeEvent(QCloseEvent* event)
{
    // Raised before the base class handles the event, so listeners run before Qt hides the dock.
    guardSlot("QtPropertyView: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

void QtPropertyView::close()
{
    // The qualified name picks Qt's own close(); an unqualified call would come back to this
    // override without end. Qt then delivers a close event, and through closeEvent the listeners
    // of closed hear about it.
    QDockWidget::close();
}

// Pages are identified by name alone. If two share a name, the first in accordion order wins;
// without a match the result is null, which callers have to check.
QtAccordionPage* QtPropertyView::findPage(const std::wstring& title) const
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->name() == title)
            return page;
    }
    return nullptr;
}

PropertyGrid* QtPropertyView::firstGrid(QtAccordionPage* page)
{
    if (page->layout()->count() == 0)
        return nullptr;
    // Only the first item counts. The cast gives null when that item is another kind of widget,
    // such as the label that heads a camera mode group, and also when the item holds no widget.
    return dynamic_cast<PropertyGrid*>(page->layout()->itemAt(0)->widget());
}

// Takes the first widget out of the page's layout but leaves the page in the accordion. In plain
// mode the next addParameters for this title therefore finds the page, sees no grid in it and
// makes a new one in the same place.
void QtPropertyView::clear(const std::wstring& title)
{
    QtAccordionPage* page = findPage(title);
    if (!page || page->layout()->count() == 0)
        return;
    QWidget* widget = page->layout()->itemAt(0)->widget();
    if (!widget)
        return;
    // Leaving the layout at once matters because deletion comes later: until then firstGrid would
    // still find the old grid and new rows would go into a widget about to vanish.
    page->layout()->removeWidget(widget);
    // An entry that points at this widget has to go before the widget does, or addParameters could
    // hand out a dead pointer. erase returns the next iterator, so only the other branch advances.
    for (auto it = groups_.begin(); it != groups_.end();) {
        if (it->second == widget)
            it = groups_.erase(it);
        else
            ++it;
    }
    // Later, not now: the caller may be running inside a handler of one of its rows.
    widget->hide();
    widget->deleteLater();
}

void QtPropertyView::clearCategories()
{
    accordion_->clear();
    // The map must be emptied along with the pages, since its pointers name grids that stood on
    // them.
    groups_.clear();
}

// Finds or makes the grid, so repeated calls with the same category and title add their rows to
// one grid in call order.
PropertyGrid* QtPropertyView::addParameters(const std::wstring& category, const std::wstring& title)
{
    if (cameraMode_) {
        // Category "Lens" with title "Focus" gives the key "Lens_Focus".
        const std::wstring key = category + L"_" + title;
        QtAccordionPage* page = findPage(category);
        // The map is consulted only when the page exists. On a new page a fresh grid is made
        // regardless, and the assignment to groups_ below replaces whatever the key held before.
        if (page) {
            const auto it = groups_.find(key);
            if (it != groups_.end())
                return it->second;
        } else {
            page = accordion_->addPage(category);
        }
        // Made without a parent; adding it to the page's layout gives it one, and with that an
        // owner.
        auto* label = new QLabel(qt(title));
        label->setObjectName(QStringLiteral("Label"));
        label->setStyleSheet(QString::fromLatin1(GroupLabelStyle));
        auto* grid = new PropertyGrid(this);
        grid->setObjectName(QStringLiteral("grid"));
        // The label goes in before its grid so that it heads the group. Further groups of the
        // category follow on the same page as more label and grid pairs.
        page->layout()->addWidget(label);
        page->layout()->addWidget(grid);
        groups_[key] = grid;
        return grid;
    }

    // Plain mode ignores the category: the title alone names the page.
    QtAccordionPage* page = findPage(title);
    if (!page)
        page = accordion_->addPage(title);
    else if (PropertyGrid* grid = firstGrid(page))
        return grid;
    // Reached for a page just added, and for an existing page whose first item is not a grid, for
    // example after clear().
    auto* grid = new PropertyGrid(this);
    page->layout()->addWidget(grid);
    return grid;
}

// Painting is off while the page layouts and then the accordion's items are brought up to date, so
// the user sees one repaint instead of the steps between.
void QtPropertyView::updateLayout()
{
    setUpdatesEnabled(false);
    for (QtAccordionPage* page : accordion_->pages())
        page->layout()->update();
    accordion_->doItemsLayout();
    setUpdatesEnabled(true);
}

// Gives the first open page in accordion order, even if several are open, and an empty string if
// none is. The result is suited to restoreExpandedState, which takes an empty title to mean the
// first page.
std::wstring QtPropertyView::expandedCategory()
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->isExpanded())
            return page->name();
    }
    return std::wstring();
}

// Opens one page and leaves the others to the accordion. A title that no longer names a page
// changes nothing.
void QtPropertyView::restoreExpandedState(const std::wstring& title)
{
    const auto pages = accordion_->pages();
    // Needed before pages.front() below, which is undefined on an empty list.
    if (pages.empty())
        return;
    QtAccordionPage* page = findPage(title.empty() ? pages.front()->name() : title);
    if (!page)
        return;
    // The size hint is refreshed before the page opens, as in expandAll, because rows may have
    // been added since it was last worked out.
    page->updateSizeHint();
    page->setExpanded(true);
}

// Makes one row showing the parameter's present value and a listener that writes edits back to it.
// The link runs one way: a value set on the parameter by other code does not reach the row. A
// parameter whose type code and class disagree gets no row.
void QtPropertyView::addContainerRow(PropertyGrid* grid, const std::shared_ptr<helper::Parameter>& parameter)
{
    const std::wstring& name = parameter->name;
    // There is no default branch, so a type not listed here is passed over silently. A new type
    // needs its own case.
    switch (parameter->type) {
    case helper::ParameterType::INT:
        if (const auto p = asKind<helper::IntParameter>(parameter)) {
            auto row = addIntRow(grid, name, p->min, p->max, p->value());
            // The listener captures the shared pointer by value, so the parameter lives at least
            // as long as the listener, whatever the container's owner does with its own reference.
            row.second->value_changed += [p](IViewBase*, int v) { p->setValue(v); };
        }
        break;
    case helper::ParameterType::FLOAT:
        if (const auto p = asKind<helper::floatParameter>(parameter)) {
            auto row = addFloatRow(grid, name, p->min, p->max, p->value());
            row.second->value_changed += [p](IViewBase*, float v) { p->setValue(v); };
        }
        break;
    case helper::ParameterType::BOOL:
        if (const auto p = asKind<helper::boolParameter>(parameter)) {
            auto row = addBoolRow(grid, name, p->value());
            row.second->value_changed += [p](IViewBase*, bool v) { p->setValue(v); };
        }
        break;
    case helper::ParameterType::LIST:
        if (const auto p = asKind<helper::listParameter>(parameter)) {
            auto row = addListRow(grid, name, p->values, p->value());
            row.second->value_changed += [p](IViewBase*, std::wstring v) { p->setValue(v); };
        }
        break;
    case helper::ParameterType::STRING:
        if (const auto p = asKind<helper::stringParameter>(parameter)) {
            auto row = addStringRow(grid, name, p->value());
            row.second->value_changed += [p](IViewBase*, std::wstring v) { p->setValue(std::move(v)); };
        }
        break;
    case helper::ParameterType::COLOR:
        if (const auto p = asKind<helper::ColorParamater>(parameter)) {
            auto row = addPushRow(grid, name);
            setButtonColor(row.second, p->value());
            // Straight on the button's signal rather than through an event: the colour dialog
            // runs an event loop of its own, in which the page (and the button) may be deleted.
            const QPointer<PushParameter> button(row.second);
            // The handler captures the parameter, a guarded button pointer and the chooser, but
            // not the dock, so it can finish even if the dock goes away while the dialog is open.
            // The button is the context object, which ends the connection with it.
            QObject::connect(row.second, &QAbstractButton::clicked, row.second,
                             [p, button, chooser = std::shared_ptr<const ColorChooser>(colorChooser_)] {
                guardSlot("QtPropertyView: colour row clicked", [&] {
                    // Tests the function inside the shared pointer. Calling an empty std::function
                    // would throw, so a dock given an empty chooser just ignores the click.
                    if (!*chooser)
                        return;
                    const std::optional<uint32_t> chosen = (*chooser)(p->value());
                    // No value means that no colour was chosen; button and parameter keep the old
                    // one.
                    if (!chosen)
                        return;
                    // Sets the top byte whatever the chooser returned: 0x00336699 becomes
                    // 0xFF336699.
                    const uint32_t color = *chosen | 0xFF000000u;
                    // The button may be gone by now, yet the parameter is held by this handler and
                    // still takes the colour below.
                    if (button)
                        setButtonColor(button, color);
                    // Straight into the atomic value, without the container's change callback:
                    // scripts read colours on frame threads.
                    p->setValue(color);
                });
            });
        }
        break;
    }
}

// Adds rows and removes none: in plain mode a second call with the same title appends to the grid
// already there. To replace a set of rows, call clear() with the title first.
void QtPropertyView::addParameterContainer(const std::wstring& title,
                                           const std::vector<std::shared_ptr<helper::Parameter>>& parameters)
{
    // A page without rows gets them built into a grid outside the window, which then joins the
    // window once with all of them: each widget made inside a shown window costs layout and focus
    // work that grows with the widgets already there, and a script may have hundreds of rows.
    QtAccordionPage* page = cameraMode_ ? nullptr : findPage(title);
    // Owns the grid while it has no parent, so an exception from a row builder frees it together
    // with the rows made so far.
    std::unique_ptr<PropertyGrid> built;
    if (!cameraMode_ && (!page || !firstGrid(page)))
        built = std::make_unique<PropertyGrid>();
    PropertyGrid* grid = built ? built.get() : addParameters(L"", title);
    for (const auto& parameter : parameters) {
        // Null entries are skipped here, which lets addContainerRow use the pointer without a
        // check.
        if (!parameter || parameter->name == EnabledParameterName)
            continue;
        addContainerRow(grid, parameter);
    }
    if (built) {
        // A missing page is added only now, after its rows exist.
        if (!page)
            page = accordion_->addPage(title);
        // Ownership passes from the unique_ptr to the page, which becomes the grid's Qt parent.
        page->layout()->addWidget(built.release());
    }
    // Closing and reopening makes the page take its new height. The pages are looked up when
    // the call runs, so pages deleted meanwhile are not touched.
    QTimer::singleShot(0, this, [this, title] {
        guardSlot("QtPropertyView::addParameterContainer", [&] {
            for (QtAccordionPage* page : accordion_->pages()) {
                if (page->name() != title)
                    continue;
                // The page ends up open even if it was closed before. The loop does not stop at
                // the first match, so every page of this name is treated alike.
                page->setExpanded(false);
                page->layout()->update();
                page->setExpanded(true);
            }
        });
    });
}

// The pattern of the single-row methods below: first is the label, second the editor, and the
// adaptor joins them. The adaptor's listeners hold it weakly, so the caller has to keep the
// returned pointer to go on receiving events; dropping it leaves the row on screen.
std::shared_ptr<IPropertyViewPushParamater> QtPropertyView::addPushParameter(const std::wstring& category,
                                                                             const std::wstring& title,
                                                                             const std::wstring& label)
{
    const auto row = addPushRow(addParameters(category, title), label);
    return QtPropertyViewPushParam::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewSwitchParamater> QtPropertyView::addSwitchParameter(const std::wstring& category,
                                                                                 const std::wstring& title,
                                                                                 const std::wstring& label, bool value)
{
    const auto row = addBoolRow(addParameters(category, title), label, value);
    return QtPropertyViewSwitchParamater::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewRangeParameter> QtPropertyView::addRangeParameter(const std::wstring& category,
                                                                               const std::wstring& title,
                                                                               const std::wstring& label, int value,
                                                                               int minimum, int maximum)
{
    // Mind the order: this method takes value, minimum, maximum, while the row builder takes
    // minimum, maximum, value. All are int, so the compiler would not notice a swap.
    const auto row = addIntRow(addParameters(category, title), label, minimum, maximum, value);
    return QtPropertyViewRangeParameter::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewColorParameter> QtPropertyView::addColorParameter(const std::wstring& category,
                                                                               const std::wstring& title,
                                                                               const std::wstring& label,
                                                                               uint32_t color)
{
    const auto row = addPushRow(addParameters(category, title), label);
    // Passes the shared chooser itself, not a copy of the function, so a later setColorChooser
    // reaches this row too.
    return QtPropertyViewColorParameter::create(row.first, row.second, color, colorChooser_);
}

std::shared_ptr<IPropertyViewAbsParameter> QtPropertyView::addAbsParameter(const std::wstring& category,
                                                                           const std::wstring& title,
                                                                           const std::wstring& label, float value,
                                                                           float minimum, float maximum)
{
    // The value moves to the end here as well; all three are float and would swap unnoticed.
    const auto row = addFloatRow(addParameters(category, title), label, minimum, maximum, value);
    return QtPropertyViewAbsParameter::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewExposureParameter> QtPropertyView::addExposureParameter(const std::wstring& category,
                                                                                     const std::wstring& title,
                                                                                     const std::wstring& label,
                                                                                     float value, float minimum,
                                                                                     float maximum)
{
    const auto row = addExposureRow(addParameters(category, title), label, minimum, maximum, value);
    return QtPropertyViewExposureParameter::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewListParameter> QtPropertyView::addListParameter(const std::wstring& category,
                                                                             const std::wstring& title,
                                                                             const std::wstring& label,
                                                                             const std::vector<std::wstring>& values,
                                                                             const std::wstring& selected)
{
    // The list goes before the selected entry, in the order of this method's own parameters.
    const auto row = addListRow(addParameters(category, title), label, values, selected);
    return QtPropertyViewListParameter::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewDynListParameter> QtPropertyView::addDynListParameter(
    const std::wstring& category, const std::wstring& title, const std::wstring& label,
    const std::vector<std::wstring>& values, const std::wstring& selected)
{
    const auto row = addDynListRow(addParameters(category, title), label, values, selected);
    return QtPropertyDynListParameter::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewStringParameter> QtPropertyView::addStringParameter(const std::wstring& category,
                                                                                 const std::wstring& title,
                                                                                 const std::wstring& label,
                                                                                 const std::wstring& value)
{
    const auto row = addStringRow(addParameters(category, title), label, value);
    return QtPropertyViewStringParamater::create(row.first, row.second);
}

std::shared_ptr<IPropertyViewFilenameParameter> QtPropertyView::addFilenameParameter(const std::wstring& category,
                                                                                     const std::wstring& title,
                                                                                     const std::wstring& label,
                                                                                     const std::wstring& path)
{
    const auto row = addFilenameRow(addParameters(category, title), label, path);
    return QtPropertyViewFilenameParamater::create(row.first, row.second);
}

// Records one flag per page by position, not by name: three pages open, closed, open give true,
// false, true. Call it before updateLayoutLater, which replays the flags.
void QtPropertyView::saveExpandedState()
{
    expandedBits_.clear();
    for (QtAccordionPage* page : accordion_->pages())
        expandedBits_.push_back(page->isExpanded());
}

void QtPropertyView::updateLayoutLater()
{
    // Waits for the event loop, so rows and pages changed by the current caller are in place when
    // the pages are measured again.
    QTimer::singleShot(0, this, [this] {
        guardSlot("QtPropertyView::updateLayoutLater", [&] {
            const auto pages = accordion_->pages();
            // The bits belong to the pages there were; other pages would get other pages' state.
            if (pages.empty() || pages.size() != expandedBits_.size())
                return;
            // Every page is closed and only those with a set flag are reopened. Flags true, false,
            // true leave the first and third page open and the second closed, even if the user
            // opened it in between. The flags are kept, so another call replays the same state.
            for (size_t i = 0; i < pages.size(); ++i) {
                pages[i]->setExpanded(false);
                if (expandedBits_[i]) {
                    pages[i]->layout()->update();
                    pages[i]->setExpanded(true);
                }
            }
        });
    });
}

// Changes only the stacking order among sibling widgets; Qt does not show a hidden dock because of
// it.
void QtPropertyView::bringToFront()
{
    raise();
}

// A flag and not a count: a single endUpdate turns painting back on, however many calls to this
// came before.
void QtPropertyView::beginUpdate()
{
    setUpdatesEnabled(false);
}

void QtPropertyView::endUpdate()
{
    setUpdatesEnabled(true);
}

// Runs the function at once on the calling thread and returns when it is done; nothing is queued.
// An exception it throws reaches the caller, and an empty function throws std::bad_function_call.
void QtPropertyView::invoke(std::function<void()> function)
{
    const std::function<void()> call = std::move(function);
    call();
}

void QtPropertyView::expandAll()
{
    for (QtAccordionPage* page : accordion_->pages()) {
        // Same order as in restoreExpandedState: first the size hint, then the opening.
        page->updateSizeHint();
        page->setExpanded(true);
    }
}

// Assigns to the function behind the shared pointer and leaves the pointer alone. Colour rows hold
// that same object, so their next click uses the new chooser; with an empty one the click does
// nothing.
void QtPropertyView::setColorChooser(ColorChooser chooser)
{
    *colorChooser_ = std::move(chooser);
}

} // namespace app::QtView
