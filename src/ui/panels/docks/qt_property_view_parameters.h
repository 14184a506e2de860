/*
 * Wraps the label and widget of a property row in an adaptor, one class for each kind of row, so
 * that code holding the matching IPropertyView interface can drive the row without touching the
 * widget. The shared template keeps the two pointers and switches both on or off; the classes
 * under it add setters, and some of them getters, typed for their widget. Constructors are not
 * public: an adaptor comes from its class's static create as a shared pointer, around a label and
 * a widget that are already built. The colour row also holds state of its own, the current colour
 * and the chooser.
 */
#pragma once

#include "ui/panels/docks/property_view_parameter.h"
#include "ui/panels/widgets/color_chooser.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <memory>

namespace app::QtView {

// Declarations are enough for the pointers held here, but a source file that instantiates a row's
// constructor or its setEnabled needs the full widget type.
class BoolParamater;
class DynListParameter;
class ExposureParameter;
class FilenameParameter;
class FloatParameter;
class IntParameter;
class ListParameter;
class PushParameter;
class StringParameter;

// What every row adaptor holds: its label and its widget, which belong to the Qt widget tree.
// Both are guarded pointers: once the page is deleted the setters do nothing. The other way
// round, the widget's events reach the adaptor through a weak reference, so a widget event
// after the caller released the adaptor reaches nothing.
template <typename Interface, typename Widget>
class QtPropertyViewRow : public Interface {
public:
    void setEnabled(bool enabled) override
    {
        // Checked apart, because label and widget are separate objects and one can be destroyed
        // before the other; a QPointer turns null when its object is destroyed.
        if (label_)
            label_->setEnabled(enabled);
        if (widget_)
            widget_->setEnabled(enabled);
    }
    // Null once the label is destroyed, so callers must test the result; the same holds for
    // widget().
    QLabel* label() const { return label_; }
    Widget* widget() const { return widget_; }

protected:
    // Inherited constructors keep this protected access wherever a derived class names them, so
    // outside code can't get round create.
    QtPropertyViewRow(QLabel* label, Widget* widget) : label_(label), widget_(widget) {}

    QPointer<QLabel> label_;
    QPointer<Widget> widget_;
};

class QtPropertyViewPushParam : public QtPropertyViewRow<IPropertyViewPushParamater, PushParameter> {
public:
    // The caller must keep the returned pointer for as long as it wants the row's events;
    // releasing it does not remove the widget from the page.
    static std::shared_ptr<QtPropertyViewPushParam> create(QLabel* label, PushParameter* widget);
    void setText(const std::wstring& text) override;
    void setLabel(const std::wstring& text) override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewSwitchParamater : public QtPropertyViewRow<IPropertyViewSwitchParamater, BoolParamater> {
public:
    static std::shared_ptr<QtPropertyViewSwitchParamater> create(QLabel* label, BoolParamater* widget);
    void setValue(bool value) override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewRangeParameter : public QtPropertyViewRow<IPropertyViewRangeParameter, IntParameter> {
public:
    static std::shared_ptr<QtPropertyViewRangeParameter> create(QLabel* label, IntParameter* widget);
    void setValue(int value) override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewAbsParameter : public QtPropertyViewRow<IPropertyViewAbsParameter, FloatParameter> {
public:
    static std::shared_ptr<QtPropertyViewAbsParameter> create(QLabel* label, FloatParameter* widget);
    void setValue(float value) override;
    void setLogarithmic(bool logarithmic) override;
    void setUnit(const std::wstring& unit) override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

// Takes a float and a logarithmic switch as the Abs row does, but under an interface of its own,
// so neither adaptor can stand in for the other.
class QtPropertyViewExposureParameter : public QtPropertyViewRow<IPropertyViewExposureParameter, ExposureParameter> {
public:
    static std::shared_ptr<QtPropertyViewExposureParameter> create(QLabel* label, ExposureParameter* widget);
    void setValue(float value) override;
    void setLogarithmic(bool logarithmic) override;
    void repaint() override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewListParameter : public QtPropertyViewRow<IPropertyViewListParameter, ListParameter> {
public:
    static std::shared_ptr<QtPropertyViewListParameter> create(QLabel* label, ListParameter* widget);
    // Entries are passed and read back as text, not by index, so two equal texts could not be told
    // apart through this interface.
    void setValues(const std::vector<std::wstring>& values) override;
    void setValue(const std::wstring& value) override;
    std::wstring getValue() override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewStringParamater : public QtPropertyViewRow<IPropertyViewStringParameter, StringParameter> {
public:
    static std::shared_ptr<QtPropertyViewStringParamater> create(QLabel* label, StringParameter* widget);
    void setValue(const std::wstring& value) override;
    void setReadOnly(bool readOnly) override;
    void setValid(bool valid) override;
    std::wstring getValue() override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyViewFilenameParamater : public QtPropertyViewRow<IPropertyViewFilenameParameter, FilenameParameter> {
public:
    static std::shared_ptr<QtPropertyViewFilenameParamater> create(QLabel* label, FilenameParameter* widget);
    void setValue(const std::wstring& value) override;
    std::wstring getValue() override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

class QtPropertyDynListParameter : public QtPropertyViewRow<IPropertyViewDynListParameter, DynListParameter> {
public:
    static std::shared_ptr<QtPropertyDynListParameter> create(QLabel* label, DynListParameter* widget);
    void setValues(const std::vector<std::wstring>& values) override;
    void setValue(const std::wstring& value) override;
    std::wstring getValue() override;

private:
    using QtPropertyViewRow::QtPropertyViewRow;
};

// A push row shown as a colour button; a click asks the chooser for a new colour.
class QtPropertyViewColorParameter : public QtPropertyViewRow<IPropertyViewColorParameter, PushParameter> {
public:
    static std::shared_ptr<QtPropertyViewColorParameter> create(QLabel* label, PushParameter* widget, uint32_t color,
                                                                std::shared_ptr<const ColorChooser> chooser);
    void setValue(uint32_t color) override;
    // Read from the adaptor's own copy, so it still answers after the button is gone.
    uint32_t color() const { return color_; }

private:
    // Written out instead of inherited, because the colour and the chooser must be set along with
    // the two pointers.
    QtPropertyViewColorParameter(QLabel* label, PushParameter* widget, uint32_t color,
                                 std::shared_ptr<const ColorChooser> chooser);
    void choose();

    uint32_t color_;
    // Shared, so the chooser lives at least as long as this row; const, so the row can't alter it
    // for other holders.
    std::shared_ptr<const ColorChooser> chooser_;
};

} // namespace app::QtView
