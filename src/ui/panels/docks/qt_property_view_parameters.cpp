/*
 * Wraps the label and editor of a row in an adaptor that callers use through an interface, free of
 * Qt types. Calls go down to the widget if it still exists; the widget's events come up through
 * listeners that raise the adaptor's own events. Each create function sets up this link, and
 * because the listeners hold the adaptor weakly, adaptor and widget may go away in either order.
 * The colour row differs: it keeps its value itself and runs the chooser when its button is
 * clicked.
 */
#include "ui/panels/docks/qt_property_view_parameters.h"

#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/dyn_list_parameter.h"
#include "ui/panels/widgets/exposure_parameter.h"
#include "ui/panels/widgets/filename_parameter.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/string_parameter.h"

namespace app::QtView {

namespace {

// A listener for a widget's event that raises the adaptor's event of the same meaning, with
// the adaptor as sender, for as long as the adaptor lives.
template <typename Adaptor, typename Owner, typename... Args>
auto relay(const std::shared_ptr<Adaptor>& adaptor, Event<Args...> Owner::*event)
{
    // The widget's event keeps this listener, so a strong pointer here would keep the adaptor
    // alive as long as the widget. The pointer to member says which event to raise, so one
    // template serves adaptors with different argument lists.
    return [weak = std::weak_ptr<Adaptor>(adaptor), event](IViewBase*, Args... args) {
        // The locked pointer holds the adaptor until raise returns, even if a listener drops the
        // caller's last reference. The sender passed in is ignored and replaced by the adaptor.
        if (const auto self = weak.lock())
            ((*self).*event).raise(self.get(), args...);
    };
}

} // namespace

// Linking takes a second step after construction because relay needs a shared_ptr to draw its weak
// reference from, and none exists yet while the constructor runs. The other create functions
// follow the same order.
std::shared_ptr<QtPropertyViewPushParam> QtPropertyViewPushParam::create(QLabel* label, PushParameter* widget)
{
    std::shared_ptr<QtPropertyViewPushParam> self(new QtPropertyViewPushParam(label, widget));
    // A button has no value to report; its click reaches the caller as value_changed.
    widget->clicked += relay(self, &QtPropertyViewPushParam::value_changed);
    return self;
}

void QtPropertyViewPushParam::setText(const std::wstring& text)
{
    // The adaptor can outlive its row, for example when the page is cleared while the caller still
    // holds the handle. The setters here then do nothing, which is why each tests its widget
    // first.
    if (widget_)
        widget_->setText(QString::fromStdWString(text));
}

// Changes the label of the row; setText changes the text on the button.
void QtPropertyViewPushParam::setLabel(const std::wstring& text)
{
    if (label_)
        label_->setText(QString::fromStdWString(text));
}

std::shared_ptr<QtPropertyViewSwitchParamater> QtPropertyViewSwitchParamater::create(QLabel* label,
                                                                                     BoolParamater* widget)
{
    std::shared_ptr<QtPropertyViewSwitchParamater> self(new QtPropertyViewSwitchParamater(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewSwitchParamater::value_changed);
    return self;
}

void QtPropertyViewSwitchParamater::setValue(bool value)
{
    if (widget_)
        widget_->setValue(value);
}

std::shared_ptr<QtPropertyViewRangeParameter> QtPropertyViewRangeParameter::create(QLabel* label, IntParameter* widget)
{
    std::shared_ptr<QtPropertyViewRangeParameter> self(new QtPropertyViewRangeParameter(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewRangeParameter::value_changed);
    return self;
}

void QtPropertyViewRangeParameter::setValue(int value)
{
    if (widget_)
        widget_->setValue(value);
}

std::shared_ptr<QtPropertyViewAbsParameter> QtPropertyViewAbsParameter::create(QLabel* label, FloatParameter* widget)
{
    std::shared_ptr<QtPropertyViewAbsParameter> self(new QtPropertyViewAbsParameter(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewAbsParameter::value_changed);
    return self;
}

void QtPropertyViewAbsParameter::setValue(float value)
{
    if (widget_)
        widget_->setValue(value);
}

// Switches the scale only; no value or limit is passed along.
void QtPropertyViewAbsParameter::setLogarithmic(bool logarithmic)
{
    if (widget_)
        widget_->setScale(logarithmic ? FloatParamBase::LogarithmicScale : FloatParamBase::LinearScale);
}

void QtPropertyViewAbsParameter::setUnit(const std::wstring& unit)
{
    if (widget_)
        widget_->setUnit(unit);
}

std::shared_ptr<QtPropertyViewExposureParameter> QtPropertyViewExposureParameter::create(QLabel* label,
                                                                                         ExposureParameter* widget)
{
    std::shared_ptr<QtPropertyViewExposureParameter> self(new QtPropertyViewExposureParameter(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewExposureParameter::value_changed);
    return self;
}

void QtPropertyViewExposureParameter::setValue(float value)
{
    if (widget_)
        widget_->setValue(value);
}

void QtPropertyViewExposureParameter::setLogarithmic(bool logarithmic)
{
    if (widget_)
        widget_->setScale(logarithmic ? FloatParamBase::LogarithmicScale : FloatParamBase::LinearScale);
}

// Hands the request to the widget's repaintAll.
void QtPropertyViewExposureParameter::repaint()
{
    if (widget_)
        widget_->repaintAll();
}

std::shared_ptr<QtPropertyViewListParameter> QtPropertyViewListParameter::create(QLabel* label, ListParameter* widget)
{
    std::shared_ptr<QtPropertyViewListParameter> self(new QtPropertyViewListParameter(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewListParameter::value_changed);
    return self;
}

// Replaces the entries but selects none itself; call setValue afterwards if a certain entry should
// be current.
void QtPropertyViewListParameter::setValues(const std::vector<std::wstring>& values)
{
    if (widget_)
        widget_->setItems(values);
}

void QtPropertyViewListParameter::setValue(const std::wstring& value)
{
    if (widget_)
        widget_->selectItem(value);
}

// Read from the widget on each call, nothing is cached here. An empty string can also mean that
// the row is gone.
std::wstring QtPropertyViewListParameter::getValue()
{
    return widget_ ? widget_->selectedText() : std::wstring();
}

std::shared_ptr<QtPropertyViewStringParamater> QtPropertyViewStringParamater::create(QLabel* label,
                                                                                     StringParameter* widget)
{
    std::shared_ptr<QtPropertyViewStringParamater> self(new QtPropertyViewStringParamater(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewStringParamater::value_changed);
    return self;
}

void QtPropertyViewStringParamater::setValue(const std::wstring& value)
{
    if (widget_)
        widget_->setValue(value);
}

void QtPropertyViewStringParamater::setReadOnly(bool readOnly)
{
    if (widget_)
        widget_->setReadOnly(readOnly);
}

void QtPropertyViewStringParamater::setValid(bool valid)
{
    if (widget_)
        widget_->setValid(valid);
}

// Asks the widget each time; once the row is gone the text it held can no longer be read and the
// result is empty.
std::wstring QtPropertyViewStringParamater::getValue()
{
    return widget_ ? widget_->value() : std::wstring();
}

std::shared_ptr<QtPropertyViewFilenameParamater> QtPropertyViewFilenameParamater::create(QLabel* label,
                                                                                         FilenameParameter* widget)
{
    std::shared_ptr<QtPropertyViewFilenameParamater> self(new QtPropertyViewFilenameParamater(label, widget));
    widget->value_changed += relay(self, &QtPropertyViewFilenameParamater::value_changed);
    // The second link reports the browse button separately. This adaptor opens no dialog itself:
    // the listener of browse_clicked has to act and can put the path back with setValue.
    widget->browse_clicked += relay(self, &QtPropertyViewFilenameParamater::browse_clicked);
    return self;
}

void QtPropertyViewFilenameParamater::setValue(const std::wstring& value)
{
    if (widget_)
        widget_->setValue(value);
}

std::wstring QtPropertyViewFilenameParamater::getValue()
{
    return widget_ ? widget_->value() : std::wstring();
}

std::shared_ptr<QtPropertyDynListParameter> QtPropertyDynListParameter::create(QLabel* label, DynListParameter* widget)
{
    std::shared_ptr<QtPropertyDynListParameter> self(new QtPropertyDynListParameter(label, widget));
    // Selecting an entry is what callers of this row hear as value_changed; renaming, adding and
    // removing have events of their own below.
    widget->item_selected += relay(self, &QtPropertyDynListParameter::value_changed);
    // The row passes on the new name only.
    widget->item_renamed += [weak = std::weak_ptr<QtPropertyDynListParameter>(self)](IViewBase*, int, std::wstring name) {
        // Written out because relay needs equal argument lists on both sides, and here the
        // widget's int is dropped. The weak pointer is used for the same reason as in relay.
        if (const auto adaptor = weak.lock())
            adaptor->item_renamed.raise(adaptor.get(), name);
    };
    widget->item_added += relay(self, &QtPropertyDynListParameter::item_added);
    widget->item_removed += relay(self, &QtPropertyDynListParameter::item_removed);
    return self;
}

void QtPropertyDynListParameter::setValues(const std::vector<std::wstring>& values)
{
    if (widget_)
        widget_->setItems(values);
}

void QtPropertyDynListParameter::setValue(const std::wstring& value)
{
    if (widget_)
        widget_->selectItem(value);
}

// Same rule as for the plain list: an empty result may mean no row.
std::wstring QtPropertyDynListParameter::getValue()
{
    return widget_ ? widget_->selectedText() : std::wstring();
}

// The chooser is shared, so a function put into it later is used at the next click. The pointer to
// const keeps this row from replacing it for the others.
QtPropertyViewColorParameter::QtPropertyViewColorParameter(QLabel* label, PushParameter* widget, uint32_t color,
                                                           std::shared_ptr<const ColorChooser> chooser)
    : QtPropertyViewRow(label, widget), color_(color), chooser_(std::move(chooser))
{
}

std::shared_ptr<QtPropertyViewColorParameter> QtPropertyViewColorParameter::create(
    QLabel* label, PushParameter* widget, uint32_t color, std::shared_ptr<const ColorChooser> chooser)
{
    std::shared_ptr<QtPropertyViewColorParameter> self(
        new QtPropertyViewColorParameter(label, widget, color, std::move(chooser)));
    // Paints the starting colour directly, so creating the row raises no color_changed.
    setButtonColor(widget, color);
    // Straight on the button's signal rather than through its event: the colour dialog runs an
    // event loop of its own, in which the page (and the button with its event) may be deleted.
    QObject::connect(widget, &QAbstractButton::clicked, widget,
                     [weak = std::weak_ptr<QtPropertyViewColorParameter>(self)] {
        guardSlot("QtPropertyViewColorParameter: clicked", [&] {
            // The strong reference lasts until choose() returns. The adaptor therefore survives
            // the dialog even if the caller lets go of its handle while the dialog is open.
            if (const auto adaptor = weak.lock())
                adaptor->choose();
        });
    });
    return self;
}

// Stores the colour as given, without forcing the top byte as choose() does, and raises no event,
// so a listener of color_changed may call it without starting a loop. The value is kept even when
// the button is gone.
void QtPropertyViewColorParameter::setValue(uint32_t color)
{
    color_ = color;
    if (widget_)
        setButtonColor(widget_, color);
}

void QtPropertyViewColorParameter::choose()
{
    // Two cases in one test: no chooser object at all, or one that holds an empty function, which
    // would throw when called.
    if (!chooser_ || !*chooser_)
        return;
    // The current colour goes in as the starting point. This call can last as long as the dialog
    // is open, so the state of the widget has to be looked at afresh afterwards.
    const std::optional<uint32_t> chosen = (*chooser_)(color_);
    // Without a choice the colour stays as it was and no event is raised.
    if (!chosen)
        return;
    // Sets the top byte: 0x00102030 is stored and reported as 0xFF102030.
    color_ = *chosen | 0xFF000000u;
    // The dialog runs an event loop of its own, in which the page may have gone.
    if (widget_)
        setButtonColor(widget_, color_);
    // Raised last, when the stored colour and the button already agree with the value reported. It
    // also fires when the same colour was picked again or the button has gone meanwhile.
    color_changed.raise(this, color_);
}

} // namespace app::QtView
