/*
 * Each add method that makes a row runs made(), which logs a "row" line and creates a RowRecord;
 * the row is built around that record and goes through keep(), which stores just a weak pointer.
 * The caller therefore owns the row, while its record stays in the view and can be read after the
 * row is gone. records and rows_ grow in step, so row() can use one index for both. A test plays
 * the user through a row's user(), which updates value and record before raising value_changed;
 * setValue takes the same path when the value would really change.
 */
#pragma once

// A property view without Qt for the property panel tests: it records every call as a line,
// hands out rows that behave as the kit's do (a setter that changes the value raises the row's
// event) and lets the test act as the user on any row.

#include "ui/panels/docks/property_view.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakeview {

// What a row went through, shared by the row and the view (the row itself belongs to the
// controller, which may let it go).
struct RowRecord {
    std::wstring kind;
    std::wstring category;
    // Holds the title argument of the add call.
    std::wstring group;
    std::wstring label;
    bool enabled = true;
    // Counts calls that repeat the current state too, so a test can spot needless ones.
    int enabledCalls = 0; // setEnabled calls
    int valueCalls = 0;   // setter calls of the value
    int raised = 0;       // value_changed raises
    // Filled at construction by the rows that hold a value; it stays empty for a push row.
    std::wstring shown;   // the value as text
    bool logarithmic = false;
    std::wstring unit;
    int repaints = 0;
};

// Takes the row interface as a parameter, so that each kind of row implements its own interface
// and still shares setEnabled and the record. Enabling or disabling raises no event.
template <typename Interface>
class FakeRow : public Interface {
public:
    explicit FakeRow(std::shared_ptr<RowRecord> record) : record_(std::move(record)) {}
    void setEnabled(bool enabled) override
    {
        record_->enabled = enabled;
        ++record_->enabledCalls;
    }
    // The reference stays good while the row lives; the view shares the same record, so a test
    // that outlives the row should ask the view for it instead.
    RowRecord& record() { return *record_; }

protected:
    std::shared_ptr<RowRecord> record_;
};

class PushRow : public FakeRow<app::IPropertyViewPushParamater> {
public:
    using FakeRow::FakeRow;
    // Text and label changes leave no trace: the record keeps the label the row was made with.
    void setText(const std::wstring&) override {}
    void setLabel(const std::wstring&) override {}
    // A press carries no value. It is counted before the event goes out, so a handler that reads
    // the record already finds it included.
    void user()
    {
        ++record_->raised;
        value_changed.raise(this);
    }
};

class SwitchRow : public FakeRow<app::IPropertyViewSwitchParamater> {
public:
    // show() fills in the starting text without counting a raise, since creating a row is no
    // change of value.
    SwitchRow(std::shared_ptr<RowRecord> record, bool value) : FakeRow(std::move(record)), value_(value) { show(); }
    // Every call is counted, but an unchanged value stops here. From off, setValue(false) gives
    // valueCalls 1 and raised 0; a following setValue(true) gives 2 and 1.
    void setValue(bool value) override
    {
        ++record_->valueCalls;
        if (value != value_)
            user(value);
    }
    // Raises even when the value is the same as before. The new value is stored first, so a
    // handler that answers with setValue of that value ends there instead of looping.
    void user(bool value)
    {
        value_ = value;
        show();
        ++record_->raised;
        value_changed.raise(this, value);
    }
    bool value() const { return value_; }

private:
    void show() { record_->shown = value_ ? L"on" : L"off"; }
    bool value_;
};

// Whole numbers and floating-point values, kept inside the limits the row was made with.
template <typename Interface, typename T>
class NumberRow : public FakeRow<Interface> {
public:
    NumberRow(std::shared_ptr<RowRecord> record, T value, T minimum, T maximum)
        : FakeRow<Interface>(std::move(record)), minimum_(minimum), maximum_(maximum), value_(clamped(value))
    {
        show();
    }
    // Compares after clamping, so a request beyond a limit the row already sits on is no change.
    // With limits 0 to 10 and value 10, setValue(15) clamps to 10 and adds to valueCalls but
    // raises nothing.
    void setValue(T value) override
    {
        // The base class depends on a template parameter, so its members are found only through
        // this->.
        ++this->record_->valueCalls;
        if (clamped(value) != value_)
            user(value);
    }
    // Handlers receive the clamped value, not the one asked for: with limits 0 to 10, user(15)
    // stores, shows and raises 10.
    void user(T value)
    {
        value_ = clamped(value);
        show();
        ++this->record_->raised;
        this->value_changed.raise(this, value_);
    }
    T value() const { return value_; }

private:
    // std::clamp requires minimum not to be above maximum, so a row must be made with ordered
    // limits.
    T clamped(T value) const { return std::clamp(value, minimum_, maximum_); }
    void show() { this->record_->shown = fmt::format(L"{}", value_); }
    // The limits must stay declared before value_: members are initialised in declaration order,
    // and the constructor computes value_ with clamped(), which reads both limits.
    T minimum_;
    T maximum_;
    T value_;
};

class RangeRow : public NumberRow<app::IPropertyViewRangeParameter, int> {
public:
    using NumberRow::NumberRow;
};

// The base is a concrete type here, so record_ needs no this->. The scale and the unit are just
// noted; they change neither the value nor its text.
class AbsRow : public NumberRow<app::IPropertyViewAbsParameter, float> {
public:
    using NumberRow::NumberRow;
    void setLogarithmic(bool logarithmic) override { record_->logarithmic = logarithmic; }
    void setUnit(const std::wstring& unit) override { record_->unit = unit; }
};

class ExposureRow : public NumberRow<app::IPropertyViewExposureParameter, float> {
public:
    using NumberRow::NumberRow;
    void setLogarithmic(bool logarithmic) override { record_->logarithmic = logarithmic; }
    // Counted because a repaint has no other visible effect without a widget.
    void repaint() override { ++record_->repaints; }
};

class ListRow : public FakeRow<app::IPropertyViewListParameter> {
public:
    // The selected text is taken as given, even if it is not among the values, and no event is
    // raised.
    ListRow(std::shared_ptr<RowRecord> record, std::vector<std::wstring> values, const std::wstring& selected)
        : FakeRow(std::move(record)), values_(std::move(values))
    {
        select(selected);
    }
    // Replacing the list makes its first entry current and raises the event even if that entry was
    // selected before. An empty list raises nothing and leaves the old selection standing.
    // valueCalls does not move, as it counts setValue alone.
    void setValues(const std::vector<std::wstring>& values) override
    {
        // The new list must be in place before the event goes out, so that a handler calling
        // setValue is checked against the new entries.
        values_ = values;
        if (!values_.empty())
            user(values_.front());
    }
    // A text that is not in the list is counted as a call and otherwise ignored, as is the text
    // already selected.
    void setValue(const std::wstring& value) override
    {
        ++record_->valueCalls;
        if (value != selected_ && std::find(values_.begin(), values_.end(), value) != values_.end())
            user(value);
    }
    std::wstring getValue() override { return selected_; }
    // Does not check the list, so the test itself must pass a text that belongs to it.
    void user(const std::wstring& value)
    {
        select(value);
        ++record_->raised;
        value_changed.raise(this, value);
    }
    const std::vector<std::wstring>& values() const { return values_; }

private:
    // Keeps the selection and the recorded text equal; the constructor uses it directly because it
    // raises nothing.
    void select(const std::wstring& value)
    {
        selected_ = value;
        record_->shown = value;
    }
    std::vector<std::wstring> values_;
    std::wstring selected_;
};

// Clearing or closing the view just adds a line to calls. Records and row pointers are kept for
// the view's whole life, so the same label may occur several times and lookups go from the newest
// back.
class FakePropertyView : public app::IPropertyView {
public:
    // Every call, in order: "beginUpdate", "addParameters Image|Miscellaneous",
    // "row range Image|Miscellaneous|Brightness" ...
    std::vector<std::wstring> calls;
    // The rows made, with what became of them.
    std::vector<std::shared_ptr<RowRecord>> records;
    // The page open now; the panel asks for it and restores it.
    std::wstring expanded;
    // Whether addExposureParameter makes a row.
    bool exposureRows = true;

    // The row with that label made last, while the controller holds it.
    template <typename Row>
    std::shared_ptr<Row> row(const std::wstring& label) const
    {
        // Counting down with the test before the decrement visits index 0 and stops without
        // wrapping the unsigned index.
        for (size_t i = rows_.size(); i-- > 0;) {
            if (records[i]->label == label)
                return std::dynamic_pointer_cast<Row>(rows_[i].lock());
        }
        return nullptr;
    }
    // Unlike row(), this also finds the record of a row that no longer exists; null means no row
    // with that label was ever made.
    std::shared_ptr<RowRecord> record(const std::wstring& label) const
    {
        for (size_t i = records.size(); i-- > 0;) {
            if (records[i]->label == label)
                return records[i];
        }
        return nullptr;
    }
    // The lines of the rows made, "kind category|group|label".
    std::vector<std::wstring> rowLines() const
    {
        std::vector<std::wstring> lines;
        for (const auto& line : calls) {
            // The prefix "row " is four characters long, so "row range
            // Image|Miscellaneous|Brightness" becomes "range Image|Miscellaneous|Brightness".
            if (line.starts_with(L"row "))
                lines.push_back(line.substr(4));
        }
        return lines;
    }

    void close() override { calls.push_back(L"close"); }
    // Logs the title but drops no rows: row() goes on finding an old one for as long as something
    // holds it.
    void clear(const std::wstring& title) override { calls.push_back(L"clear " + title); }
    void clearCategories() override { calls.push_back(L"clearCategories"); }
    // There is no grid to hand out, so code under test must cope with null here.
    app::QtView::PropertyGrid* addParameters(const std::wstring& category, const std::wstring& title) override
    {
        calls.push_back(L"addParameters " + category + L"|" + title);
        return nullptr;
    }
    void updateLayout() override { calls.push_back(L"updateLayout"); }
    // Not logged, so asking for the open page does not disturb a comparison of calls.
    std::wstring expandedCategory() override { return expanded; }
    void restoreExpandedState(const std::wstring& title) override
    {
        calls.push_back(L"restoreExpandedState " + title);
        // Makes the restored page the one that expandedCategory() reports next. A test may also
        // set expanded directly to act as the user opening a page.
        expanded = title;
    }
    void addParameterContainer(const std::wstring&, const std::vector<std::shared_ptr<helper::Parameter>>&) override {}
    std::shared_ptr<app::IPropertyViewPushParamater> addPushParameter(const std::wstring& category,
                                                                      const std::wstring& title,
                                                                      const std::wstring& label) override
    {
        return keep(std::make_shared<PushRow>(made(L"push", category, title, label)));
    }
    std::shared_ptr<app::IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                          const std::wstring& title,
                                                                          const std::wstring& label, bool value) override
    {
        return keep(std::make_shared<SwitchRow>(made(L"switch", category, title, label), value));
    }
    std::shared_ptr<app::IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                        const std::wstring& title,
                                                                        const std::wstring& label, int value,
                                                                        int minimum, int maximum) override
    {
        return keep(std::make_shared<RangeRow>(made(L"range", category, title, label), value, minimum, maximum));
    }
    // Kinds of rows that are not supported return null and leave neither a line nor a record.
    std::shared_ptr<app::IPropertyViewColorParameter> addColorParameter(const std::wstring&, const std::wstring&,
                                                                        const std::wstring&, uint32_t) override
    {
        return nullptr;
    }
    std::shared_ptr<app::IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category,
                                                                    const std::wstring& title,
                                                                    const std::wstring& label, float value,
                                                                    float minimum, float maximum) override
    {
        return keep(std::make_shared<AbsRow>(made(L"abs", category, title, label), value, minimum, maximum));
    }
    std::shared_ptr<app::IPropertyViewExposureParameter> addExposureParameter(const std::wstring& category,
                                                                              const std::wstring& title,
                                                                              const std::wstring& label, float value,
                                                                              float minimum, float maximum) override
    {
        // Tested before made() runs, so a refused exposure row appears in neither calls nor
        // records.
        if (!exposureRows)
            return nullptr;
        return keep(std::make_shared<ExposureRow>(made(L"exposure", category, title, label), value, minimum, maximum));
    }
    std::shared_ptr<app::IPropertyViewListParameter> addListParameter(const std::wstring& category,
                                                                      const std::wstring& title,
                                                                      const std::wstring& label,
                                                                      const std::vector<std::wstring>& values,
                                                                      const std::wstring& selected) override
    {
        return keep(std::make_shared<ListRow>(made(L"list", category, title, label), values, selected));
    }
    std::shared_ptr<app::IPropertyViewDynListParameter> addDynListParameter(const std::wstring&, const std::wstring&,
                                                                            const std::wstring&,
                                                                            const std::vector<std::wstring>&,
                                                                            const std::wstring&) override
    {
        return nullptr;
    }
    std::shared_ptr<app::IPropertyViewStringParameter> addStringParameter(const std::wstring&, const std::wstring&,
                                                                          const std::wstring&,
                                                                          const std::wstring&) override
    {
        return nullptr;
    }
    std::shared_ptr<app::IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring&, const std::wstring&,
                                                                              const std::wstring&,
                                                                              const std::wstring&) override
    {
        return nullptr;
    }
    void saveExpandedState() override {}
    void updateLayoutLater() override {}
    void bringToFront() override {}
    void beginUpdate() override { calls.push_back(L"beginUpdate"); }
    void endUpdate() override { calls.push_back(L"endUpdate"); }
    // Runs the function at once on the calling thread, so its effects are there when invoke
    // returns and no event loop is needed.
    void invoke(std::function<void()> function) override { function(); }
    void expandAll() override {}

private:
    // Each call must be followed by one keep(), otherwise records and rows_ fall out of step and
    // row() pairs a label with the wrong row.
    std::shared_ptr<RowRecord> made(const std::wstring& kind, const std::wstring& category, const std::wstring& group,
                                    const std::wstring& label)
    {
        calls.push_back(L"row " + kind + L" " + category + L"|" + group + L"|" + label);
        auto record = std::make_shared<RowRecord>();
        record->kind = kind;
        record->category = category;
        record->group = group;
        record->label = label;
        records.push_back(record);
        return record;
    }
    // Returns the concrete row type, which the add methods convert to their interface pointer.
    // Only a weak pointer is stored, so a row dies when its last outside owner lets go, and row()
    // then yields null.
    template <typename Row>
    std::shared_ptr<Row> keep(std::shared_ptr<Row> row)
    {
        rows_.push_back(row);
        return row;
    }

    std::vector<std::weak_ptr<app::IPropertyViewParameter>> rows_;
};

} // namespace fakeview
