/*
 * Runs a dock with two pages: a general one, with a list to pick a container and a switch to
 * enable it, and one with rows for the parameters. The general rows report to listeners through
 * events, whereas a parameter row writes straight into its parameter. To swap the parameters
 * shown, clearParameters has to come before showParameters, which only appends to the current
 * grid. rows_ ties parameters to their widgets so that the Reset button can put defaults back
 * through the rows.
 */
#include "ui/panels/docks/qt_parameter_view_base.h"

#include "helper/parameter.h"
#include "ui/panels/docks/side_dock.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/flag_scope.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/page_fit.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/string_parameter.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QVBoxLayout>

namespace app::QtView {

namespace {

// The general page has its own "Enabled:" switch, so showParameters gives a parameter of this name
// no second row.
const wchar_t* const EnabledParameterName = L"Enabled";

// The parameter as its class when its type code says so; null when code and class disagree.
template <typename P>
std::shared_ptr<P> asKind(const std::shared_ptr<helper::Parameter>& parameter)
{
    if (parameter->type != P::kind)
        return nullptr;
    return std::dynamic_pointer_cast<P>(parameter);
}

} // namespace

QtParameterViewBase::QtParameterViewBase(const std::wstring& title, QWidget* parent)
    : QDockWidget(QString::fromStdWString(title), parent), accordion_(new QtAccordion(this))
{
    generalPage_ = accordion_->addPage(L"General");
    parametersPage_ = accordion_->addPage(L"Parameters");
    generalGrid_ = new PropertyGrid();
    generalPage_->layout()->addWidget(generalGrid_);
    parametersGrid_ = new PropertyGrid();
    parametersPage_->layout()->addWidget(parametersGrid_);

    // The dock's title doubles as the label of the selection list.
    selector_ = addListRow(generalGrid_, title, {}, L"").second;
    enabledSwitch_ = addBoolRow(generalGrid_, L"Enabled:", false).second;
    selector_->value_changed += [this](IViewBase*, std::wstring name) {
        if (!suppress_)
            container_selected.raise(this, std::move(name));
    };
    enabledSwitch_->value_changed += [this](IViewBase*, bool enabled) {
        if (!suppress_)
            enabled_changed.raise(this, enabled);
    };

    setUpSideDock(*this, accordion_, 365);
    fitAndExpandPages(accordion_);
}

QtParameterViewBase::~QtParameterViewBase() = default;

void QtParameterViewBase::closeEvent(QCloseEvent* event)
{
    guardSlot("QtParameterViewBase: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

void QtParameterViewBase::setEnabled(bool enabled)
{
    // Only the content is switched; the dock widget around it keeps its own enabled state.
    accordion_->setEnabled(enabled);
}

void QtParameterViewBase::setContainerNames(const std::vector<std::wstring>& names)
{
    // Forgotten before the refill, because a selection change during setItems is passed on as
    // container_selected, and a listener may then show new parameters. Clearing afterwards would
    // drop their rows from Reset.
    rows_.clear();
    selector_->setItems(names);
}

std::wstring QtParameterViewBase::currentContainerName()
{
    return selector_->selectedText();
}

void QtParameterViewBase::setContainerEnabled(bool enabled)
{
    // Showing the state of a container is no user change, so enabled_changed must not be raised
    // for it.
    const FlagScope suppress(suppress_);
    enabledSwitch_->setValue(enabled);
}

void QtParameterViewBase::selectContainer(const std::wstring& name)
{
    // Not suppressed, unlike setContainerEnabled: a selection change made here reaches the
    // container_selected listeners.
    selector_->selectItem(name);
}

void QtParameterViewBase::clearParameters()
{
    rows_.clear();
    resetButton_ = nullptr;
    // This takes the grid out of the layout but leaves it a visible child of the page, which is
    // why it is also hidden until the event loop deletes it.
    parametersPage_->layout()->removeWidget(parametersGrid_);
    // Later, not now: the caller may be running inside a handler of one of these rows.
    parametersGrid_->hide();
    parametersGrid_->deleteLater();
    // The replacement is made at once, so showParameters can follow directly and never adds rows
    // to the grid that is about to go.
    parametersGrid_ = new PropertyGrid();
    parametersPage_->layout()->addWidget(parametersGrid_);
    schedulePageRefresh();
}

void QtParameterViewBase::showParameters(const std::vector<std::shared_ptr<helper::Parameter>>& parameters)
{
    for (const auto& parameter : parameters) {
        if (parameter && parameter->name != EnabledParameterName)
            addRow(parameter);
    }
    // Added after the loop so that it comes last, and present even when there are no parameters.
    PushParameter* reset = addPushRow(parametersGrid_, L"").second;
    reset->setText(QStringLiteral("Reset"));
    reset->clicked += [this](IViewBase*) { resetRows(); };
    resetButton_ = reset;
    schedulePageRefresh();
}

void QtParameterViewBase::addRow(const std::shared_ptr<helper::Parameter>& parameter)
{
    const std::wstring& name = parameter->name;
    // Each listener is attached after its row got the starting value, so building a row writes
    // nothing back. It holds the parameter by shared pointer, which keeps the parameter alive as
    // long as the listener. A parameter whose type code and class disagree gets no row.
    switch (parameter->type) {
    case helper::ParameterType::INT:
        if (const auto p = asKind<helper::IntParameter>(parameter)) {
            IntParameter* widget = addIntRow(parametersGrid_, name, p->min, p->max, p->value()).second;
            widget->value_changed += [p](IViewBase*, int v) { p->setValue(v); };
            // If the same parameter is added twice, the later widget replaces the earlier one here
            // and is the one Reset reaches.
            rows_[parameter] = widget;
        }
        break;
    case helper::ParameterType::FLOAT:
        if (const auto p = asKind<helper::floatParameter>(parameter)) {
            FloatParameter* widget = addFloatRow(parametersGrid_, name, p->min, p->max, p->value()).second;
            widget->value_changed += [p](IViewBase*, float v) { p->setValue(v); };
            rows_[parameter] = widget;
        }
        break;
    case helper::ParameterType::BOOL:
        if (const auto p = asKind<helper::boolParameter>(parameter)) {
            BoolParamater* widget = addBoolRow(parametersGrid_, name, p->value()).second;
            widget->value_changed += [p](IViewBase*, bool v) { p->setValue(v); };
            rows_[parameter] = widget;
        }
        break;
    case helper::ParameterType::LIST:
        if (const auto p = asKind<helper::listParameter>(parameter)) {
            ListParameter* widget = addListRow(parametersGrid_, name, p->values, p->value()).second;
            widget->value_changed += [p](IViewBase*, std::wstring v) { p->setValue(v); };
            rows_[parameter] = widget;
        }
        break;
    case helper::ParameterType::STRING:
        // Shown, not edited, and not reset.
        if (const auto p = asKind<helper::stringParameter>(parameter)) {
            StringParameter* widget = addStringRow(parametersGrid_, name, p->value()).second;
            widget->value_changed += [p](IViewBase*, std::wstring v) { p->setValue(std::move(v)); };
        }
        break;
    // Colour parameters get no row, and so Reset leaves them alone.
    case helper::ParameterType::COLOR:
        break;
    }
}

// Puts the default into the widget, not into the parameter; the row's listener then writes it on,
// so both end up equal. An integer row showing 7 with default 3 is set to 3, and its listener
// calls setValue(3) on the parameter.
void QtParameterViewBase::resetRows()
{
    // A copy: a row's listener writes its parameter, whose change callback may refill the dock.
    const auto rows = rows_;
    for (const auto& [parameter, widget] : rows) {
        // Reads as null once the widget has been destroyed, which can happen while the copy is
        // being walked.
        if (!widget)
            continue;
        // The static casts below rely on addRow, which stores a parameter only after asKind has
        // matched its type code with its class.
        switch (parameter->type) {
        case helper::ParameterType::INT:
            if (auto* row = dynamic_cast<IntParameter*>(widget.data()))
                row->setValue(std::static_pointer_cast<helper::IntParameter>(parameter)->defaultValue);
            break;
        case helper::ParameterType::FLOAT:
            if (auto* row = dynamic_cast<FloatParameter*>(widget.data()))
                row->setValue(std::static_pointer_cast<helper::floatParameter>(parameter)->defaultValue);
            break;
        case helper::ParameterType::BOOL:
            if (auto* row = dynamic_cast<BoolParamater*>(widget.data()))
                row->setValue(std::static_pointer_cast<helper::boolParameter>(parameter)->defaultValue);
            break;
        case helper::ParameterType::LIST:
            if (auto* row = dynamic_cast<ListParameter*>(widget.data()))
                row->selectItem(std::static_pointer_cast<helper::listParameter>(parameter)->defaultValue);
            break;
        default:
            break;
        }
    }
}

void QtParameterViewBase::schedulePageRefresh()
{
    // A zero timer fires when control is back in the event loop, so a clearParameters followed at
    // once by showParameters is measured with the new rows in place. With this as context, the
    // call is dropped if the dock is destroyed first.
    QTimer::singleShot(0, this, [this] {
        guardSlot("QtParameterViewBase: page refresh", [&] {
            // The page is fitted while collapsed and then opened, so it ends up open even if the
            // user had closed it.
            parametersPage_->setExpanded(false);
            fitPageToContent(parametersPage_);
            parametersPage_->layout()->update();
            parametersPage_->setExpanded(true);
        });
    });
}

} // namespace app::QtView
