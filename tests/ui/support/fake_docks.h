/*
 * Lets tests read and drive the program's panels as plain objects. The program talks to the
 * interfaces, its calls end up in public fields and counters, and the test reads those or raises
 * the inherited events in place of the user. FakePropertyView also makes the row objects, and
 * their common base FakePropertyRow is what its lookups work on; the other docks hold their state
 * directly. Field defaults are what a test sees before the program's first call. Apart from the
 * histogram's repaint count the fields have no guard, so program and test must not touch them from
 * two threads at once.
 */
#pragma once

#include "ui/panels/docks/histogram_settings_view.h"
#include "ui/panels/docks/parameter_view.h"
#include "ui/panels/docks/property_view.h"
#include "ui/panels/docks/sequence_settings_view.h"
#include "ui/panels/docks/sequence_timer_view.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

// The panels without widgets. Each keeps what it was told; close() acts as the dock's own
// close button (closed is raised, then the dock counts as closed).

// A row of the fake property dock: it keeps every value given to it. Setters raise nothing;
// a test raises the row's events itself to act as the user.
class FakePropertyRow {
public:
    // Empty when the row was added without one; the title then decides which page the row belongs
    // to.
    std::wstring category;
    // Holds the page argument of the add method.
    std::wstring title;
    // FakePropertyView::row searches by this text. Nothing keeps it unique.
    std::wstring label;
    std::wstring kind; // "push", "switch", "range", "color", "abs", "exposure", "list", "dynlist", "string", "filename"
    bool enabled = true;
};

// The interface base gives the program its calls, and FakePropertyRow gives the dock a common part
// to search by. The other row classes are built the same way.
class FakePushRow : public app::IPropertyViewPushParamater, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setText(const std::wstring& value) override { text = value; }
    // Overwrites the label the row was added with, and with it the text a test has to look the row
    // up by.
    void setLabel(const std::wstring& value) override { label = value; }
    // Empty until setText is called; adding the row fills the label only.
    std::wstring text;
};

// Raising the row's event does not change value. A test that needs the two to agree sets the field
// as well.
class FakeSwitchRow : public app::IPropertyViewSwitchParamater, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(bool v) override { value = v; }
    bool value = false;
};

// The limits come from addRangeParameter and no setter here changes them. setValue does not clamp:
// 12 in a row from 0 to 10 reads back as 12.
class FakeRangeRow : public app::IPropertyViewRangeParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(int v) override { value = v; }
    int value = 0;
    int minimum = 0;
    int maximum = 0;
};

// The colour is kept as the 32 bits given, with no reading of its channels.
class FakeColorRow : public app::IPropertyViewColorParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(uint32_t v) override { value = v; }
    uint32_t value = 0;
};

// The scale and the unit are not arguments of addAbsParameter, so they stay linear and empty until
// the program sets them. The logarithmic flag is only noted; value is stored unscaled either way.
class FakeAbsRow : public app::IPropertyViewAbsParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(float v) override { value = v; }
    void setLogarithmic(bool v) override { logarithmic = v; }
    void setUnit(const std::wstring& v) override { unit = v; }
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool logarithmic = false;
    std::wstring unit;
};

class FakeExposureRow : public app::IPropertyViewExposureParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(float v) override { value = v; }
    void setLogarithmic(bool v) override { logarithmic = v; }
    // Nothing is drawn, so a test compares the count before and after an action to see whether a
    // repaint was asked for.
    void repaint() override { ++repaints; }
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool logarithmic = false;
    int repaints = 0;
};

// The setters keep value among values, or empty when the list is empty. Writing the fields
// directly, as addListParameter does, goes round that rule.
class FakeListRow : public app::IPropertyViewListParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValues(const std::vector<std::wstring>& v) override;
    void setValue(const std::wstring& v) override;
    std::wstring getValue() override { return value; }
    std::vector<std::wstring> values;
    std::wstring value;
};

// Differs from FakeListRow in both setters: setValue takes a text the list does not have, and
// setValues keeps a selection that is still offered. So setValue("b") followed by setValues({"a",
// "b"}) ends at "b" here and at "a" in a FakeListRow.
class FakeDynListRow : public app::IPropertyViewDynListParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValues(const std::vector<std::wstring>& v) override;
    void setValue(const std::wstring& v) override { value = v; }
    std::wstring getValue() override { return value; }
    std::vector<std::wstring> values;
    std::wstring value;
};

// The flags are only noted: a read-only row still takes setValue, and getValue returns the last
// text even while valid is false.
class FakeStringRow : public app::IPropertyViewStringParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(const std::wstring& v) override { value = v; }
    void setReadOnly(bool v) override { readOnly = v; }
    void setValid(bool v) override { valid = v; }
    std::wstring getValue() override { return value; }
    std::wstring value;
    bool readOnly = false;
    // A new row counts as valid until the program says otherwise.
    bool valid = true;
};

// The path is plain text here; it is neither looked up on disk nor normalised.
class FakeFilenameRow : public app::IPropertyViewFilenameParameter, public FakePropertyRow {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(const std::wstring& v) override { value = v; }
    std::wstring getValue() override { return value; }
    std::wstring value;
};

// The property dock. Its rows are kept by the dock as well as handed out, so a test can find
// and drive them; addParameters returns null (no widget grid exists).
class FakePropertyView : public app::IPropertyView {
public:
    // The title tells plugin docks apart; the dock made by FakeMainView::showPropertyView leaves
    // it empty.
    explicit FakePropertyView(std::wstring title = {}) : title(std::move(title)) {}

    void close() override;
    void clear(const std::wstring& page) override;
    void clearCategories() override;
    app::QtView::PropertyGrid* addParameters(const std::wstring& category, const std::wstring& page) override;
    // Shares its counter with updateLayoutLater, which counts at once. A test need not wait for
    // the later layout, but cannot tell the two calls apart by this number.
    void updateLayout() override { ++layouts; }
    std::wstring expandedCategory() override { return expanded; }
    // The page is stored without checking that it was ever used, and expandedCategory gives it
    // back.
    void restoreExpandedState(const std::wstring& page) override { expanded = page; }
    void addParameterContainer(const std::wstring& page,
                               const std::vector<std::shared_ptr<helper::Parameter>>& parameters) override;
    std::shared_ptr<app::IPropertyViewPushParamater> addPushParameter(const std::wstring& category,
                                                                      const std::wstring& page,
                                                                      const std::wstring& label) override;
    std::shared_ptr<app::IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                          const std::wstring& page,
                                                                          const std::wstring& label,
                                                                          bool value) override;
    std::shared_ptr<app::IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                        const std::wstring& page,
                                                                        const std::wstring& label, int value,
                                                                        int minimum, int maximum) override;
    std::shared_ptr<app::IPropertyViewColorParameter> addColorParameter(const std::wstring& category,
                                                                        const std::wstring& page,
                                                                        const std::wstring& label,
                                                                        uint32_t color) override;
    std::shared_ptr<app::IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category,
                                                                    const std::wstring& page,
                                                                    const std::wstring& label, float value,
                                                                    float minimum, float maximum) override;
    std::shared_ptr<app::IPropertyViewExposureParameter> addExposureParameter(const std::wstring& category,
                                                                              const std::wstring& page,
                                                                              const std::wstring& label, float value,
                                                                              float minimum, float maximum) override;
    std::shared_ptr<app::IPropertyViewListParameter> addListParameter(const std::wstring& category,
                                                                      const std::wstring& page,
                                                                      const std::wstring& label,
                                                                      const std::vector<std::wstring>& values,
                                                                      const std::wstring& selected) override;
    std::shared_ptr<app::IPropertyViewDynListParameter> addDynListParameter(const std::wstring& category,
                                                                            const std::wstring& page,
                                                                            const std::wstring& label,
                                                                            const std::vector<std::wstring>& values,
                                                                            const std::wstring& selected) override;
    std::shared_ptr<app::IPropertyViewStringParameter> addStringParameter(const std::wstring& category,
                                                                          const std::wstring& page,
                                                                          const std::wstring& label,
                                                                          const std::wstring& value) override;
    std::shared_ptr<app::IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& category,
                                                                              const std::wstring& page,
                                                                              const std::wstring& label,
                                                                              const std::wstring& path) override;
    // Only counted. What counts as expanded changes through restoreExpandedState alone.
    void saveExpandedState() override { ++savedStates; }
    void updateLayoutLater() override { ++layouts; }
    void bringToFront() override { ++raises; }
    void beginUpdate() override { ++updating; }
    void endUpdate() override { --updating; }
    // The function runs on the caller's thread and is finished when invoke returns, so no event
    // loop is needed. An empty function makes the call throw std::bad_function_call.
    void invoke(std::function<void()> function) override { function(); }
    void expandAll() override { expandedAll = true; }

    // The rows of a page (category for camera rows), in the order they were added.
    std::vector<FakePropertyRow*> rowsOf(const std::wstring& page) const;
    // The first row with that label anywhere; null when none.
    FakePropertyRow* row(const std::wstring& label) const;

    std::wstring title;
    // The other methods do not look at this flag, so a test can still read the rows of a closed
    // dock.
    bool isClosed = false;
    std::vector<std::wstring> pages; // in the order they were first used
    // Holds the newest parameter list for a page; clear drops one entry, clearCategories drops
    // them all.
    std::map<std::wstring, std::vector<std::shared_ptr<helper::Parameter>>> containers;
    // Kept as IViewBase because the row interfaces differ; rowsOf and row cast back to
    // FakePropertyRow. The order is that of adding.
    std::vector<std::shared_ptr<app::IViewBase>> rows;
    std::wstring expanded;
    // Once set it stays set, as no method here takes it back.
    bool expandedAll = false;
    int layouts = 0;
    int savedStates = 0;
    int raises = 0;
    // The depth of open updates: two nested beginUpdate calls give 2, and matching endUpdate calls
    // bring it back to 0. A test that finds another number after an action has found an unmatched
    // call.
    int updating = 0;

private:
    // Defined in the source file, so it can be used only there, where the add methods instantiate
    // it.
    template <typename Row>
    std::shared_ptr<Row> addRow(const std::wstring& category, const std::wstring& page, const std::wstring& label,
                                const wchar_t* kind);
    void usePage(const std::wstring& page);
};

// The chosen container and the parameters shown are not linked here. Selecting a container only
// raises container_selected, and parameters stays as it was until someone answers with
// clearParameters or showParameters.
class FakeParameterView : public app::IParameterView {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setContainerNames(const std::vector<std::wstring>& value) override;
    std::wstring currentContainerName() override { return current; }
    void setContainerEnabled(bool value) override { containerEnabled = value; }
    void selectContainer(const std::wstring& name) override;
    void clearParameters() override { parameters.clear(); }
    void showParameters(const std::vector<std::shared_ptr<helper::Parameter>>& value) override { parameters = value; }
    void close();

    bool enabled = true;
    std::vector<std::wstring> names;
    std::wstring current;
    // Starts off while enabled starts on, so the container choice counts as disabled until the
    // program enables it.
    bool containerEnabled = false;
    std::vector<std::shared_ptr<helper::Parameter>> parameters;
    bool isClosed = false;
};

// setSettings and setSelection write separate fields, so their order does not matter. Only
// setSettings is counted.
class FakeHistogramSettingsView : public app::IHistogramSettingsView {
public:
    // Frame threads call it; the count is atomic.
    void repaint() override { repaints.fetch_add(1); }
    void setSettings(bool color, bool colorFormats) override;
    void setSelection(bool zeros, const std::wstring& mode, const std::wstring& channelText) override;
    void close();

    std::atomic<int> repaints{0};
    bool colorImage = false;
    bool colorFormatsOffered = false;
    int settingsCalls = 0;
    bool showZeros = false;
    std::wstring displayMode;
    std::wstring channels;
    bool isClosed = false;
};

// The data shown is held by the base class, which gets it in the constructor; update replaces it
// there.
class FakeSequenceSettingsView : public app::ISequenceSettingsView {
public:
    explicit FakeSequenceSettingsView(const app::SequenceViewData& data) : ISequenceSettingsView(data) {}

    void setEnabled(bool value) override { enabled = value; }
    void update(const app::SequenceViewData& data) override;
    void close();

    bool enabled = true;
    int updates = 0;
    bool isClosed = false;
};

class FakeSequenceTimerView : public app::ISequenceTimerView {
public:
    explicit FakeSequenceTimerView(const app::SequenceTimerViewData& data) : ISequenceTimerView(data) {}

    void update(const app::SequenceTimerViewData& data) override;
    void setButtonsEnabled(bool start, bool stop, bool settings) override;
    void close();

    // One entry for each update, oldest first. It is empty until the first update, so check that
    // before reading the last entry.
    std::vector<app::SequenceTimerViewData> shown;
    // Until setButtonsEnabled is called, the buttons stand as for a sequence that is not running:
    // start and settings on, stop off.
    bool startEnabled = true;
    bool stopEnabled = false;
    bool settingsEnabled = true;
    bool isClosed = false;
};

} // namespace uitest
