/*
 * Gives the panel doubles the behaviour that takes more than a stored assignment: list selection,
 * page bookkeeping, the choice of a container, and closing. The typed add methods of the property
 * dock build their rows through one template, which keeps a shared pointer to the row and returns
 * another, so the program's handle and the test's lookup reach the same object. Data comes in
 * through the program's calls and stays in public fields. Events go out in two cases only, when a
 * container becomes current and when a dock closes, and in both the fields are updated before the
 * event is raised.
 */
#include "fake_docks.h"

#include <algorithm>

namespace uitest {

// The selection always moves to the first entry, even when the old one is still offered: with "b"
// selected, setting {"a", "b"} leaves "a". An empty list leaves an empty value.
void FakeListRow::setValues(const std::vector<std::wstring>& v)
{
    values = v;
    value = values.empty() ? std::wstring() : values.front();
}

// A text that is not in the list is ignored and the old value stays, so the list has to be set
// before a value that only the new list has.
void FakeListRow::setValue(const std::wstring& v)
{
    if (std::find(values.begin(), values.end(), v) != values.end())
        value = v;
}

// The selection stays while the new list still has it: "b" survives {"a", "b"} but becomes "a"
// with {"a", "c"}. An empty list clears it.
void FakeDynListRow::setValues(const std::vector<std::wstring>& v)
{
    values = v;
    if (std::find(values.begin(), values.end(), value) == values.end())
        value = values.empty() ? std::wstring() : values.front();
}

// A second call does nothing, so listeners hear of one close however many callers ask for it.
void FakePropertyView::close()
{
    if (isClosed)
        return;
    // Closed before anyone hears of it, as a window is: a listener that closes the dock again
    // finds it closed.
    isClosed = true;
    closed.raise(this);
}

// A page is added on its first use only, so repeated rows on one page neither duplicate it nor
// change its place.
void FakePropertyView::usePage(const std::wstring& page)
{
    if (std::find(pages.begin(), pages.end(), page) == pages.end())
        pages.push_back(page);
}

// The page's name stays in pages, so a page that is cleared and filled again keeps its place. The
// match is wider than that of rowsOf: a row with category "A" and title "B" goes with clear("B"),
// although rowsOf lists it under "A" only.
void FakePropertyView::clear(const std::wstring& page)
{
    // remove_if moves the kept rows forward in their old order and erase cuts off the rest. A row
    // that the program still holds lives on, but the dock no longer finds it.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const std::shared_ptr<app::IViewBase>& row) {
                                  // The list holds interface pointers, and FakePropertyRow is a
                                  // separate base of the row classes, so only a run-time cast gets
                                  // from one to the other. An object without that base gives null
                                  // and is kept.
                                  const auto* fake = dynamic_cast<const FakePropertyRow*>(row.get());
                                  return fake && (fake->title == page || fake->category == page);
                              }),
               rows.end());
    containers.erase(page);
}

// Unlike clear, this forgets the pages too, so the next rows start a new page order. The counters
// and the expanded page are left alone.
void FakePropertyView::clearCategories()
{
    rows.clear();
    pages.clear();
    containers.clear();
}

// Only the category is noted as a page; the second argument has no effect here.
app::QtView::PropertyGrid* FakePropertyView::addParameters(const std::wstring& category, const std::wstring&)
{
    usePage(category);
    return nullptr;
}

// A second call for the same page replaces the first list. The parameters themselves are shared,
// so a test that reads them here sees changes the program makes later.
void FakePropertyView::addParameterContainer(const std::wstring& page,
                                             const std::vector<std::shared_ptr<helper::Parameter>>& parameters)
{
    usePage(page);
    containers[page] = parameters;
}

// The page argument is stored as the row's title, while the page noted as used is the category if
// there is one: ("", "Filter") uses "Filter", and ("Camera", "Gain") uses "Camera" with the title
// "Gain". Row must derive from FakePropertyRow and from an interface that converts to IViewBase.
template <typename Row>
std::shared_ptr<Row> FakePropertyView::addRow(const std::wstring& category, const std::wstring& page,
                                              const std::wstring& label, const wchar_t* kind)
{
    usePage(category.empty() ? page : category);
    auto row = std::make_shared<Row>();
    row->category = category;
    row->title = page;
    row->label = label;
    row->kind = kind;
    // This reference keeps the row alive when the caller drops the returned pointer, until clear
    // or clearCategories removes it.
    rows.push_back(row);
    return row;
}

std::shared_ptr<app::IPropertyViewPushParamater> FakePropertyView::addPushParameter(const std::wstring& category,
                                                                                    const std::wstring& page,
                                                                                    const std::wstring& label)
{
    return addRow<FakePushRow>(category, page, label, L"push");
}

std::shared_ptr<app::IPropertyViewSwitchParamater> FakePropertyView::addSwitchParameter(const std::wstring& category,
                                                                                        const std::wstring& page,
                                                                                        const std::wstring& label,
                                                                                        bool value)
{
    auto row = addRow<FakeSwitchRow>(category, page, label, L"switch");
    row->value = value;
    return row;
}

// The start value is not checked against the limits, so a test sees exactly the numbers the
// program asked for.
std::shared_ptr<app::IPropertyViewRangeParameter> FakePropertyView::addRangeParameter(const std::wstring& category,
                                                                                      const std::wstring& page,
                                                                                      const std::wstring& label,
                                                                                      int value, int minimum,
                                                                                      int maximum)
{
    auto row = addRow<FakeRangeRow>(category, page, label, L"range");
    row->value = value;
    row->minimum = minimum;
    row->maximum = maximum;
    return row;
}

std::shared_ptr<app::IPropertyViewColorParameter> FakePropertyView::addColorParameter(const std::wstring& category,
                                                                                      const std::wstring& page,
                                                                                      const std::wstring& label,
                                                                                      uint32_t color)
{
    auto row = addRow<FakeColorRow>(category, page, label, L"color");
    row->value = color;
    return row;
}

std::shared_ptr<app::IPropertyViewAbsParameter> FakePropertyView::addAbsParameter(const std::wstring& category,
                                                                                  const std::wstring& page,
                                                                                  const std::wstring& label,
                                                                                  float value, float minimum,
                                                                                  float maximum)
{
    auto row = addRow<FakeAbsRow>(category, page, label, L"abs");
    row->value = value;
    row->minimum = minimum;
    row->maximum = maximum;
    return row;
}

std::shared_ptr<app::IPropertyViewExposureParameter> FakePropertyView::addExposureParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label, float value, float minimum,
    float maximum)
{
    auto row = addRow<FakeExposureRow>(category, page, label, L"exposure");
    row->value = value;
    row->minimum = minimum;
    row->maximum = maximum;
    return row;
}

// The fields are set directly and not through the row's setters, so a selected text that is
// missing from values is kept as given, where setValue would have ignored it.
std::shared_ptr<app::IPropertyViewListParameter> FakePropertyView::addListParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label,
    const std::vector<std::wstring>& values, const std::wstring& selected)
{
    auto row = addRow<FakeListRow>(category, page, label, L"list");
    row->values = values;
    row->value = selected;
    return row;
}

// A selected text outside values stays only until the next setValues call whose list lacks it too;
// that call falls back to the first entry.
std::shared_ptr<app::IPropertyViewDynListParameter> FakePropertyView::addDynListParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label,
    const std::vector<std::wstring>& values, const std::wstring& selected)
{
    auto row = addRow<FakeDynListRow>(category, page, label, L"dynlist");
    row->values = values;
    row->value = selected;
    return row;
}

std::shared_ptr<app::IPropertyViewStringParameter> FakePropertyView::addStringParameter(const std::wstring& category,
                                                                                        const std::wstring& page,
                                                                                        const std::wstring& label,
                                                                                        const std::wstring& value)
{
    auto row = addRow<FakeStringRow>(category, page, label, L"string");
    row->value = value;
    return row;
}

std::shared_ptr<app::IPropertyViewFilenameParameter> FakePropertyView::addFilenameParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label, const std::wstring& path)
{
    auto row = addRow<FakeFilenameRow>(category, page, label, L"filename");
    row->value = path;
    return row;
}

// The title counts only when the category is empty, the same choice addRow makes for the page. The
// pointers do not own the rows, so they must not be used after a clear has released them.
std::vector<FakePropertyRow*> FakePropertyView::rowsOf(const std::wstring& page) const
{
    std::vector<FakePropertyRow*> result;
    for (const auto& each : rows) {
        auto* fake = dynamic_cast<FakePropertyRow*>(each.get());
        if (fake && (fake->category == page || (fake->category.empty() && fake->title == page)))
            result.push_back(fake);
    }
    return result;
}

// The label is compared as it is now: a push row renamed through setLabel is found under its new
// text only. Where labels repeat on several pages, rowsOf tells the rows apart.
FakePropertyRow* FakePropertyView::row(const std::wstring& label) const
{
    for (const auto& each : rows) {
        auto* fake = dynamic_cast<FakePropertyRow*>(each.get());
        if (fake && fake->label == label)
            return fake;
    }
    return nullptr;
}

// The first name becomes current and is announced even if it was current before. An empty list
// clears the choice and raises nothing.
void FakeParameterView::setContainerNames(const std::vector<std::wstring>& value)
{
    names = value;
    current = names.empty() ? std::wstring() : names.front();
    if (!names.empty())
        container_selected.raise(this, current);
}

// A name that is already current or not offered changes nothing and raises nothing, so a listener
// that selects the same container again does not start a loop.
void FakeParameterView::selectContainer(const std::wstring& name)
{
    if (name == current || std::find(names.begin(), names.end(), name) == names.end())
        return;
    current = name;
    container_selected.raise(this, current);
}

void FakeParameterView::close()
{
    if (isClosed)
        return;
    // Closed before anyone hears of it, as a window is: a listener that closes the dock again
    // finds it closed.
    isClosed = true;
    closed.raise(this);
}

// The count lets a test tell a repeated call with the same values from no call at all.
void FakeHistogramSettingsView::setSettings(bool color, bool colorFormats)
{
    ++settingsCalls;
    colorImage = color;
    colorFormatsOffered = colorFormats;
}

void FakeHistogramSettingsView::setSelection(bool zeros, const std::wstring& mode, const std::wstring& channelText)
{
    showZeros = zeros;
    displayMode = mode;
    channels = channelText;
}

void FakeHistogramSettingsView::close()
{
    if (isClosed)
        return;
    // Closed before anyone hears of it, as a window is: a listener that closes the dock again
    // finds it closed.
    isClosed = true;
    closed.raise(this);
}

// The count leaves out the data given to the constructor, so the first call here makes it 1.
void FakeSequenceSettingsView::update(const app::SequenceViewData& data)
{
    data_ = data;
    ++updates;
}

void FakeSequenceSettingsView::close()
{
    if (isClosed)
        return;
    // Closed before anyone hears of it, as a window is: a listener that closes the dock again
    // finds it closed.
    isClosed = true;
    closed.raise(this);
}

// Appended, not replaced, so a test can follow the whole run of updates. The data given to the
// constructor is not among them.
void FakeSequenceTimerView::update(const app::SequenceTimerViewData& data)
{
    shown.push_back(data);
}

void FakeSequenceTimerView::setButtonsEnabled(bool start, bool stop, bool settings)
{
    startEnabled = start;
    stopEnabled = stop;
    settingsEnabled = settings;
}

void FakeSequenceTimerView::close()
{
    if (isClosed)
        return;
    // Closed before anyone hears of it, as a window is: a listener that closes the dock again
    // finds it closed.
    isClosed = true;
    closed.raise(this);
}

} // namespace uitest
