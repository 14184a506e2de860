/*
 * Drives a real property dock through its public interface and the widgets it creates, in both its
 * camera and its plain mode. The fixture builds each dock with English texts and replaces the
 * colour dialog by a queue of prepared answers, so a test can click a colour button and go on
 * without a user. Rows are reached from two sides: through the adaptors that the add calls return,
 * and through the widgets found in the grids. Several effects are posted to the event loop, so the
 * tests check the state before processEvents() as well as after it where the moment matters.
 * Sharing one context and one chooser log per test, the cases stay independent of each other.
 */
#include "ui/panels/docks/qt_property_view.h"

#include "ui/panels/docks/qt_property_view_parameters.h"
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
#include "ui/panels/widgets/qt_category_button.h"
#include "ui/panels/widgets/qt_decimal_spinner.h"
#include "ui/panels/widgets/string_parameter.h"

#include "helper/localization.h"
#include "helper/parameter_container.h"
#include "helper/static_tables.h"
#include "ui/panels/panels_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace app::QtView;
using panelstest::widgetsOf;
using Lines = std::vector<std::wstring>;

namespace {

// The chooser installed by makeView() captures this fixture, so a view has to be destroyed before
// the fixture is. Tests keep the view in a local unique_ptr, which sees to that.
class PropertyViewTest : public panelstest::QtTest {
protected:
    // A dock with the English texts, and a colour chooser that answers from a queue and
    // records the colour it was opened at.
    std::unique_ptr<QtPropertyView> makeView(bool cameraMode)
    {
        // The language is process-wide, so it is saved here and put back as soon as the dock is
        // built. The texts the dock takes in its constructor are therefore English, while code
        // running later sees the earlier language again.
        const LanguageState saved = current_language_state();
        Localization::loadLanguageFile(L"en-US");
        // The two flags are always opposites here. Camera mode goes with one open page at a time,
        // plain mode with several, which the tests check through multipleOpen().
        auto view = std::make_unique<QtPropertyView>(L"Properties", nullptr, cameraMode, !cameraMode);
        set_language_state(*saved.json, saved.code);
        // Each opening is logged before the queue is looked at, so cancelled dialogs are counted
        // too. An empty queue answers nullopt, which the rows treat as a cancel, so a test that
        // queues nothing still ends normally.
        view->setColorChooser([this](uint32_t initial) -> std::optional<uint32_t> {
            chooserOpenedAt.push_back(initial);
            if (answers.empty())
                return std::nullopt;
            // Answers are taken from the front. With {0x00A0B0C0, nullopt} the first click gets
            // the colour, the second is cancelled, and a third would also be cancelled because the
            // queue has run out.
            const auto answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        // The dock is shown so that tests can watch its visibility change, as the one for the
        // closed event does.
        view->show();
        return view;
    }

    static std::vector<QtAccordionPage*> pages(QtPropertyView& view) { return view.accordion()->pages(); }
    // Lists the page's widgets in layout order, which lets tests check the sequence of titles and
    // grids. A spacer or nested layout would come out as a null entry and still count towards the
    // size.
    static std::vector<QWidget*> pageWidgets(QtAccordionPage* page)
    {
        std::vector<QWidget*> widgets;
        for (int i = 0; i < page->layout()->count(); ++i)
            widgets.push_back(page->layout()->itemAt(i)->widget());
        return widgets;
    }

    // Must stay above installed_, which is constructed from it; members are initialised in the
    // order of declaration.
    std::shared_ptr<panelstest::PictureContext> context_ = std::make_shared<panelstest::PictureContext>();
    testsupport::ScopedApplicationContext installed_{context_};
    std::vector<uint32_t> chooserOpenedAt;
    std::vector<std::optional<uint32_t>> answers;
};

TEST_F(PropertyViewTest, CameraDockHasUpdateAndResetButtons)
{
    auto view = makeView(true);
    ASSERT_NE(view->updateButton(), nullptr);
    ASSERT_NE(view->resetButton(), nullptr);
    EXPECT_EQ(view->updateButton()->text(), "Update");
    EXPECT_EQ(view->resetButton()->text(), "Reset");
    // Style sheets are compared as whole strings, tabs included, so even a change of white space
    // in the dock's style has to be repeated here. The two differ in the left border and in the
    // left padding, 1px against 0px.
    EXPECT_EQ(view->resetButton()->styleSheet(),
              "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid "
              "#3f3f46; \tborder-left: 1px solid #3f3f46;}QPushButton:hover{ \tborder: 1px solid "
              "#007acc;\tpadding-left: 1px;}QPushButton:pressed{ \tbackground-color: #007acc;\tborder: 1px solid "
              "#007acc;\tpadding-left: 1px;}");
    EXPECT_EQ(view->updateButton()->styleSheet(),
              "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid "
              "#3f3f46; \tborder-left: none;}QPushButton:hover{ \tborder: 1px solid #007acc;\tpadding-left: "
              "0px;}QPushButton:pressed{ \tbackground-color: #007acc;\tborder: 1px solid #007acc;\tpadding-left: "
              "0px;}");
    // Update first, then Reset, side by side.
    auto* row = view->updateButton()->parentWidget()->layout();
    EXPECT_EQ(row->indexOf(view->updateButton()), 0);
    EXPECT_EQ(row->indexOf(view->resetButton()), 1);

    std::vector<std::string> events;
    // The sender is compared as an IViewBase pointer, the type the event hands out, so the check
    // holds even if that base sits at another address inside the dock.
    view->update_clicked += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(view.get()));
        events.push_back("update");
    };
    view->reset_clicked += [&](app::IViewBase*) { events.push_back("reset"); };
    view->updateButton()->click();
    view->resetButton()->click();
    EXPECT_EQ(events, (std::vector<std::string>{"update", "reset"}));

    EXPECT_EQ(view->windowTitle(), "Properties");
    EXPECT_EQ(view->minimumWidth(), 360);
    EXPECT_EQ(view->maximumSize(), QSize(2160, 2160));
    EXPECT_EQ(view->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_FALSE(view->accordion()->multipleOpen());
}

TEST_F(PropertyViewTest, PlainDockHasNoButtons)
{
    auto view = makeView(false);
    EXPECT_EQ(view->updateButton(), nullptr);
    EXPECT_TRUE(widgetsOf<QPushButton>(view.get()).empty());
    EXPECT_TRUE(view->accordion()->multipleOpen());
}

// In camera mode the category names the page and the title names a group inside it. A second call
// with the same pair acts as a lookup and returns the existing grid.
TEST_F(PropertyViewTest, CameraModeGroupsByCategoryAndTitle)
{
    auto view = makeView(true);
    PropertyGrid* gain = view->addParameters(L"Exposure", L"Gain");
    PropertyGrid* time = view->addParameters(L"Exposure", L"Time");
    EXPECT_NE(gain, time);
    EXPECT_EQ(view->addParameters(L"Exposure", L"Gain"), gain);

    ASSERT_EQ(pages(*view).size(), 1u);
    QtAccordionPage* page = pages(*view).front();
    EXPECT_EQ(page->name(), L"Exposure");
    const auto widgets = pageWidgets(page);
    // Two titles give four widgets, a label followed by its grid for each: Gain, grid, Time, grid.
    // The repeated request for Gain has added nothing.
    ASSERT_EQ(widgets.size(), 4u);
    const auto* label = dynamic_cast<QLabel*>(widgets[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Gain");
    EXPECT_EQ(label->objectName(), "Label");
    EXPECT_EQ(label->styleSheet(),
              "QLabel{ \tpadding-left: 16px;\tbackground-color: #3f3f46;\tborder: none;   min-height: 24px;   "
              "max-height: 24px;}");
    EXPECT_EQ(widgets[1], gain);
    EXPECT_EQ(gain->objectName(), "grid");
    EXPECT_EQ(dynamic_cast<QLabel*>(widgets[2])->text(), "Time");
    EXPECT_EQ(widgets[3], time);

    // Rows find their group.
    view->addRangeParameter(L"Color", L"White balance", L"Red", 5, 0, 10);
    ASSERT_EQ(pages(*view).size(), 2u);
    EXPECT_EQ(pages(*view)[1]->name(), L"Color");
    EXPECT_EQ(widgetsOf<IntParameter>(view->addParameters(L"Color", L"White balance")).size(), 1u);

    // Forgotten with the pages.
    view->clearCategories();
    EXPECT_TRUE(pages(*view).empty());
    // The count of two widgets below, one label and one grid, shows that neither old group came
    // back. The new grid is not compared with the old pointer, whose object may be gone and its
    // address used again.
    PropertyGrid* again = view->addParameters(L"Exposure", L"Gain");
    EXPECT_EQ(pages(*view).size(), 1u);
    EXPECT_EQ(pageWidgets(pages(*view).front()).size(), 2u);
    EXPECT_EQ(view->addParameters(L"Exposure", L"Gain"), again);
    processEvents();
}

// In plain mode the title alone picks the page, and the page holds one grid without a title label.
// Containers added under the same title append their rows to that grid.
TEST_F(PropertyViewTest, PlainModeSharesOnePageAndGridPerTitle)
{
    auto view = makeView(false);
    helper::ParameterContainer first;
    first.addBoolParameter(L"Enabled", true);
    first.addIntParameter(L"Size", 1, 20, 3);
    first.addFloatParameter(L"Opacity", 0, 1, 0.5f);
    helper::ParameterContainer second;
    second.addStringParameter(L"Name", L"grid");
    second.addBoolParameter(L"Visible", true);

    view->addParameterContainer(L"Overlay", first.parameterList());
    view->addParameterContainer(L"Overlay", second.parameterList());
    ASSERT_EQ(pages(*view).size(), 1u);
    const auto widgets = pageWidgets(pages(*view).front());
    ASSERT_EQ(widgets.size(), 1u);
    auto* grid = dynamic_cast<PropertyGrid*>(widgets.front());
    ASSERT_NE(grid, nullptr);
    // The category differs from the one used by the containers, yet the same grid comes back,
    // since plain mode looks at the title only.
    EXPECT_EQ(view->addParameters(L"ignored", L"Overlay"), grid);

    // One row per parameter, none for "Enabled".
    std::vector<QString> labels;
    // Only direct children are read, so a label inside a row's own widget would not be mistaken
    // for a row title. The expected order is that of the two containers, first then second.
    for (QLabel* label : grid->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        labels.push_back(label->text());
    EXPECT_EQ(labels, (std::vector<QString>{"Size", "Opacity", "Name", "Visible"}));
    // The height works out as 5 * 40 - 24 = 176 for the four visible rows; the hidden "Enabled"
    // parameter must not add to it.
    EXPECT_EQ(grid->minimumSize(), QSize(300, 5 * 40 - 24));

    // The posted call opens the page at its new height.
    EXPECT_FALSE(pages(*view).front()->isExpanded());
    processEvents();
    EXPECT_TRUE(pages(*view).front()->isExpanded());

    // A second title is a page of its own.
    view->addParameterContainer(L"Other", second.parameterList());
    EXPECT_EQ(pages(*view).size(), 2u);
}

// Counts, by kind, the events that reach widgets of one window while it is installed on the
// application.
class WindowEvents : public QObject {
public:
    // Installed on the application, the filter sees events for every widget, including rows
    // created while it is active. Filtering just the window object would miss what its children
    // receive.
    explicit WindowEvents(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    // The filter is taken off before the members are destroyed, so no event can reach
    // eventFilter() while counts is going away.
    ~WindowEvents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // The window is looked up when the event arrives. A row still being built outside the dock
        // belongs to another window and is not counted; once its grid has joined, it is.
        if (widget && widget->window() == window_)
            ++counts[event->type()];
        // False lets the event travel on, so counting does not change what the widgets do.
        return false;
    }
    std::map<QEvent::Type, int> counts;

private:
    // Only compared, never dereferenced.
    QWidget* window_;
};

// A page's rows are built outside the window and join it at once: the window's widgets get the
// same events however many rows come, so a script with hundreds of parameters costs the window
// no more work per row than one with a few.
TEST_F(PropertyViewTest, ContainerRowsJoinTheWindowAtOnce)
{
    const auto eventsOfRows = [&](int rows) {
        auto view = makeView(false);
        // An empty container creates a first page, and its posted work is run off, so that what
        // the dock does once for its first page does not mix with the counts for the rows.
        view->addParameterContainer(L"Scripts", {});
        processEvents();
        helper::ParameterContainer container;
        for (int i = 0; i < rows; ++i)
            container.addIntParameter(L"p" + std::to_wstring(i), 0, 10, 1);
        // Counting starts after the parameters exist and ends before the event loop runs again. It
        // covers what is delivered during addParameterContainer() itself, not events still waiting
        // in the queue.
        WindowEvents events(view.get());
        view->addParameterContainer(L"Overlay", container.parameterList());
        const auto* grid = dynamic_cast<PropertyGrid*>(pageWidgets(pages(*view).back()).at(0));
        // Makes sure the rows were really built; equal event counts would prove little if the
        // larger container had been skipped.
        EXPECT_EQ(widgetsOf<IntParameter>(const_cast<PropertyGrid*>(grid)).size(), size_t(rows));
        return events.counts;
    };
    const auto few = eventsOfRows(10);
    const auto many = eventsOfRows(100);
    // Compares both the kinds of event and the number of each. One extra event per row would show
    // as a difference of 90 between the two runs.
    EXPECT_EQ(few, many);
    // The grid joining the window is seen.
    EXPECT_EQ(many.count(QEvent::ParentChange), 1u) << "no parent change in the window";
}

// Rows built from a container are bound to its parameters: an edit in the widget changes the
// parameter and raises the container's change callback once. The shared handles kept here read the
// result on the parameter side.
TEST_F(PropertyViewTest, ContainerRowsWriteIntoTheirParameters)
{
    auto view = makeView(false);
    helper::ParameterContainer container;
    auto size = container.addIntParameter(L"Size", 1, 20, 3);
    auto opacity = container.addFloatParameter(L"Opacity", 0, 1, 0.5f);
    auto visible = container.addBoolParameter(L"Visible", true);
    auto mode = container.addListParameter(L"Mode", {L"Lines", L"Dots"}, L"Dots");
    auto name = container.addStringParameter(L"Name", L"grid");
    auto color = container.addColorParameter(L"Color", 0xFF102030u);
    std::vector<std::wstring> callbacks;
    container.setChangeCallback([&](helper::Parameter* p) { callbacks.push_back(p->name); });
    view->addParameterContainer(L"Overlay", container.parameterList());
    QWidget* grid = view->addParameters(L"", L"Overlay");

    // Above the range of 1 to 20, so the row clamps it and the parameter receives 20.
    widgetsOf<IntParameter>(grid).at(0)->setValue(50);
    EXPECT_EQ(size->value(), 20);
    auto* opacityRow = widgetsOf<FloatParameter>(grid).at(0);
    EXPECT_EQ(opacityRow->value(), 0.5f);
    // For the range 0 to 1, slider position 25 arrives in the parameter as 0.25.
    opacityRow->slider()->setValue(25);
    EXPECT_FLOAT_EQ(opacity->value(), 0.25f);
    widgetsOf<BoolParamater>(grid).at(0)->click();
    EXPECT_FALSE(visible->value());
    auto* modeRow = widgetsOf<ListParameter>(grid).at(0);
    EXPECT_EQ(modeRow->selectedText(), L"Dots");
    modeRow->selectItem(L"Lines");
    EXPECT_EQ(mode->value(), L"Lines");
    auto* nameRow = widgetsOf<StringParameter>(grid).at(0);
    EXPECT_EQ(nameRow->text(), "grid");
    nameRow->setValue(L"ruler");
    EXPECT_EQ(name->value(), L"ruler");
    EXPECT_EQ(callbacks, (Lines{L"Size", L"Opacity", L"Visible", L"Mode", L"Name"}));

    // The colour row: the chooser opens at the parameter's colour; the choice goes straight
    // into the parameter, without the change callback.
    auto* colorButton = widgetsOf<PushParameter>(grid).at(0);
    EXPECT_EQ(colorButton->text(), "#102030");
    // The first answer has a zero top byte. The row forces it to FF, so 0x00A0B0C0 is stored as
    // 0xFFA0B0C0, while the button shows just the lower three bytes. The second answer is a cancel
    // and must leave colour and text alone.
    answers = {0x00A0B0C0u, std::nullopt};
    colorButton->click();
    EXPECT_EQ(chooserOpenedAt, std::vector<uint32_t>{0xFF102030u});
    EXPECT_EQ(color->value(), 0xFFA0B0C0u);
    EXPECT_EQ(colorButton->text(), "#a0b0c0");
    EXPECT_EQ(colorButton->styleSheet(), "background-color: #a0b0c0");
    colorButton->click(); // cancelled
    EXPECT_EQ(chooserOpenedAt.back(), 0xFFA0B0C0u);
    EXPECT_EQ(color->value(), 0xFFA0B0C0u);
    // Still the five callbacks from the edits above: neither the chosen colour nor the cancel has
    // added one.
    EXPECT_EQ(callbacks.size(), 5u);
}

TEST_F(PropertyViewTest, ExpandedStateOperations)
{
    auto view = makeView(false);
    view->restoreExpandedState(L""); // no page: nothing
    EXPECT_EQ(view->expandedCategory(), L"");

    view->addParameters(L"", L"One");
    view->addParameters(L"", L"Two");
    view->addParameters(L"", L"Three");
    EXPECT_EQ(view->expandedCategory(), L"");

    // An unknown name leaves every page closed, whereas the empty name below opens the first page.
    view->restoreExpandedState(L"Nowhere");
    EXPECT_EQ(view->expandedCategory(), L"");
    view->restoreExpandedState(L"");
    EXPECT_TRUE(pages(*view)[0]->isExpanded());
    // Opens Three in addition to One, as this dock allows several open pages. expandedCategory()
    // then names the first open page in page order, not the one opened last.
    view->restoreExpandedState(L"Three");
    EXPECT_EQ(view->expandedCategory(), L"One");
    EXPECT_TRUE(pages(*view)[2]->isExpanded());
    EXPECT_FALSE(pages(*view)[1]->isExpanded());

    // Remembered, changed, put back from the event loop.
    view->saveExpandedState();
    pages(*view)[0]->setExpanded(false);
    pages(*view)[1]->setExpanded(true);
    view->updateLayoutLater();
    EXPECT_TRUE(pages(*view)[1]->isExpanded());
    processEvents();
    EXPECT_TRUE(pages(*view)[0]->isExpanded());
    EXPECT_FALSE(pages(*view)[1]->isExpanded());
    EXPECT_TRUE(pages(*view)[2]->isExpanded());

    // After a page was added the bits belong to other pages: nothing happens.
    view->saveExpandedState();
    pages(*view)[0]->setExpanded(false);
    view->addParameters(L"", L"Four");
    view->updateLayoutLater();
    processEvents();
    EXPECT_FALSE(pages(*view)[0]->isExpanded());

    view->expandAll();
    for (QtAccordionPage* page : pages(*view))
        EXPECT_TRUE(page->isExpanded());
}

TEST_F(PropertyViewTest, CameraDockKeepsOnePageOpenPluginDocksSeveral)
{
    for (const bool camera : {true, false}) {
        SCOPED_TRACE(camera ? "camera" : "plug-in");
        auto view = makeView(camera);
        // A camera dock's page is the category, a plug-in dock's the title.
        view->addParameters(camera ? L"A" : L"", camera ? L"a" : L"A");
        view->addParameters(camera ? L"B" : L"", camera ? L"b" : L"B");
        ASSERT_EQ(pages(*view).size(), 2u);
        // A press without a release is enough to open a page. In the camera dock the second press
        // closes the first page; in the plug-in dock both remain open.
        QTest::mousePress(pages(*view)[0]->button(), Qt::LeftButton);
        QTest::mousePress(pages(*view)[1]->button(), Qt::LeftButton);
        EXPECT_EQ(pages(*view)[0]->isExpanded(), !camera);
        EXPECT_TRUE(pages(*view)[1]->isExpanded());
    }
}

TEST_F(PropertyViewTest, ClearDeletesThePagesGridOnly)
{
    auto view = makeView(false);
    PropertyGrid* grid = view->addParameters(L"", L"Page");
    // QPointer turns null when its object is deleted, which lets the test observe the deletion
    // without touching a dangling pointer.
    const QPointer<PropertyGrid> watched(grid);
    view->clear(L"Missing");
    view->clear(L"Page");
    ASSERT_EQ(pages(*view).size(), 1u);
    // The page loses its grid at once, but the test relies on the deletion only after the event
    // loop has run. Code that still holds the grid must not use it beyond that point.
    EXPECT_TRUE(pageWidgets(pages(*view).front()).empty());
    processEvents();
    EXPECT_TRUE(watched.isNull());
    PropertyGrid* fresh = view->addParameters(L"", L"Page");
    EXPECT_EQ(pageWidgets(pages(*view).front()), std::vector<QWidget*>{fresh});
    view->clear(L"Page");
    view->clear(L"Page"); // empty page: nothing
    processEvents();
}

TEST_F(PropertyViewTest, InvokeCallsAtOnceAndLetsGo)
{
    auto view = makeView(false);
    // The token counts copies of the callable. Once the call has returned, a use count of 1 means
    // the dock kept none; a stored copy would make it 2.
    auto token = std::make_shared<int>(0);
    int calls = 0;
    view->invoke([token, &calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(PropertyViewTest, ClosedIsRaisedBeforeTheDockCloses)
{
    auto view = makeView(true);
    std::vector<bool> visibleWhenRaised;
    view->closed += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(view.get()));
        visibleWhenRaised.push_back(view->isVisible());
    };
    // Called through the interface, since that is how the application closes the dock. The handler
    // has to run exactly once and while the dock is still visible.
    static_cast<app::IPropertyView*>(view.get())->close();
    EXPECT_EQ(visibleWhenRaised, std::vector<bool>{true});
    EXPECT_FALSE(view->isVisible());
}

// One adaptor of each kind goes into the same group, and every event is written to a single log.
// Calls that must stay silent are checked by the absence of a line, so adding a call here can
// change the expected list further down.
TEST_F(PropertyViewTest, AdaptorsPassValuesBothWays)
{
    auto view = makeView(true);
    std::vector<std::wstring> log;
    auto note = [&](app::IViewBase* sender, const app::IViewBase* row, std::wstring line) {
        EXPECT_EQ(sender, row);
        log.push_back(std::move(line));
    };

    auto push = view->addPushParameter(L"C", L"T", L"Action");
    // The handler keeps a raw pointer to the row. A shared pointer captured in the adaptor's own
    // event would keep the adaptor alive for good.
    push->value_changed += [&, row = push.get()](app::IViewBase* s) { note(s, row, L"push"); };
    auto pushRow = std::dynamic_pointer_cast<QtPropertyViewPushParam>(push);
    push->setText(L"Go");
    push->setLabel(L"Start");
    EXPECT_EQ(pushRow->widget()->text(), "Go");
    EXPECT_EQ(pushRow->label()->text(), "Start");
    pushRow->widget()->click();

    auto toggle = view->addSwitchParameter(L"C", L"T", L"On", false);
    toggle->value_changed += [&, row = toggle.get()](app::IViewBase* s, bool v) { note(s, row, L"switch " + std::to_wstring(v)); };
    toggle->setValue(false);
    toggle->setValue(true);

    auto range = view->addRangeParameter(L"C", L"T", L"Gain", 4, 0, 10);
    range->value_changed += [&, row = range.get()](app::IViewBase* s, int v) { note(s, row, L"range " + std::to_wstring(v)); };
    // Setting the current value raises nothing. The following 12 is clamped to 10, and the event
    // carries the clamped value, logged as "range 10".
    range->setValue(4);
    range->setValue(12);

    auto abs = view->addAbsParameter(L"C", L"T", L"Gamma", 1, 0.0001f, 10);
    abs->value_changed += [&, row = abs.get()](app::IViewBase* s, float v) { note(s, row, L"abs " + std::to_wstring(v)); };
    abs->setUnit(L"dB");
    abs->setLogarithmic(true);
    auto absRow = std::dynamic_pointer_cast<QtPropertyViewAbsParameter>(abs);
    EXPECT_EQ(absRow->widget()->spinBox()->suffix(), " dB");
    EXPECT_EQ(absRow->widget()->scale(), FloatParamBase::LogarithmicScale);
    abs->setValue(2.5f);

    auto exposure = view->addExposureParameter(L"C", L"T", L"Exposure", 0.004f, 0.0001f, 1);
    exposure->value_changed += [&, row = exposure.get()](app::IViewBase* s, float v) {
        note(s, row, L"exposure " + std::to_wstring(v));
    };
    exposure->setLogarithmic(true);
    auto exposureRow = std::dynamic_pointer_cast<QtPropertyViewExposureParameter>(exposure);
    EXPECT_EQ(exposureRow->widget()->scale(), FloatParamBase::LogarithmicScale);
    exposure->setValue(0.004f);
    exposure->setValue(0.5f);
    exposure->repaint();
    EXPECT_EQ(exposureRow->widget()->spinner()->displayText(), L"0.500000");

    auto list = view->addListParameter(L"C", L"T", L"Format", {L"RGB", L"Mono"}, L"Mono");
    list->value_changed += [&, row = list.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"list " + v); };
    EXPECT_EQ(list->getValue(), L"Mono");
    list->setValue(L"Mono");
    // Not among the choices, so the selection stays and no event is raised.
    list->setValue(L"Bayer");
    list->setValue(L"RGB");
    // RGB is missing from the new choices, so the selection moves to the first one, Y800. This one
    // call accounts for both "list Y800" lines in the log.
    list->setValues({L"Y800", L"Y16"});
    EXPECT_EQ(list->getValue(), L"Y800");

    auto text = view->addStringParameter(L"C", L"T", L"Name", L"cam");
    text->value_changed += [&, row = text.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"string " + v); };
    text->setValue(L"cam");
    text->setValue(L"left");
    EXPECT_EQ(text->getValue(), L"left");
    auto textRow = std::dynamic_pointer_cast<QtPropertyViewStringParamater>(text);
    text->setReadOnly(false);
    EXPECT_FALSE(textRow->widget()->isReadOnly());
    text->setValid(false);
    EXPECT_EQ(textRow->widget()->styleSheet(), "QLineEdit { border-color: #ff0000;}");

    auto file = view->addFilenameParameter(L"C", L"T", L"Folder", L"/a");
    file->value_changed += [&, row = file.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"file " + v); };
    file->browse_clicked += [&, row = file.get()](app::IViewBase* s) { note(s, row, L"browse"); };
    // Setting the path from code is silent: the log has no "file" line, only "browse" for the
    // button.
    file->setValue(L"/b");
    EXPECT_EQ(file->getValue(), L"/b");
    auto fileRow = std::dynamic_pointer_cast<QtPropertyViewFilenameParamater>(file);
    fileRow->widget()->browseButton()->click();

    auto names = view->addDynListParameter(L"C", L"T", L"Presets", {L"p1", L"p2"}, L"p1");
    names->value_changed += [&, row = names.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"dyn " + v); };
    names->item_renamed += [&, row = names.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"renamed " + v); };
    names->item_added += [&, row = names.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"added " + v); };
    names->item_removed += [&, row = names.get()](app::IViewBase* s, std::wstring v) { note(s, row, L"removed " + v); };
    names->setValue(L"p1");
    // A change of selection raises value_changed and then item_renamed with the same text, even
    // though no name was edited.
    names->setValue(L"p2");
    EXPECT_EQ(names->getValue(), L"p2");
    auto namesRow = std::dynamic_pointer_cast<QtPropertyDynListParameter>(names);
    // Adding raises item_added first and then the two selection events for the new entry. Removing
    // works the other way round: the selection goes back to p2 first, and item_removed follows
    // with the name that has gone.
    namesRow->widget()->addButton()->click();
    EXPECT_EQ(names->getValue(), L"New item0");
    namesRow->widget()->removeButton()->click();
    // The selected p2 is still among the new choices and stays selected, yet value_changed is
    // raised once more; this is the last line of the log.
    names->setValues({L"p2", L"q"});
    EXPECT_EQ(names->getValue(), L"p2");

    EXPECT_EQ(log, (Lines{
                       L"push",
                       L"switch 1",
                       L"range 10",
                       L"abs 2.500000",
                       L"exposure 0.500000",
                       L"list RGB",
                       L"list Y800",
                       L"list Y800",
                       L"string left",
                       L"browse",
                       L"dyn p2",
                       L"renamed p2",
                       L"added New item0",
                       L"dyn New item0",
                       L"renamed New item0",
                       L"dyn p2",
                       L"renamed p2",
                       L"removed New item0",
                       L"dyn p2",
                   }));

    // Label and widget together.
    range->setEnabled(false);
    auto rangeRow = std::dynamic_pointer_cast<QtPropertyViewRangeParameter>(range);
    EXPECT_FALSE(rangeRow->label()->isEnabled());
    EXPECT_FALSE(rangeRow->widget()->isEnabled());
}

TEST_F(PropertyViewTest, ColorRowAsksTheChooser)
{
    auto view = makeView(false);
    auto color = view->addColorParameter(L"", L"Look", L"Line", 0xFF336699u);
    auto row = std::dynamic_pointer_cast<QtPropertyViewColorParameter>(color);
    EXPECT_EQ(row->widget()->text(), "#336699");
    std::vector<uint32_t> changes;
    color->color_changed += [&](app::IViewBase* sender, uint32_t c) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(color.get()));
        changes.push_back(c);
    };

    // A cancel comes first, so both clicks open the chooser at 0xFF336699. The second answer,
    // 0x00112233, is stored and reported as 0xFF112233.
    answers = {std::nullopt, 0x00112233u};
    row->widget()->click(); // cancelled
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(row->widget()->text(), "#336699");
    row->widget()->click();
    EXPECT_EQ(chooserOpenedAt, (std::vector<uint32_t>{0xFF336699u, 0xFF336699u}));
    EXPECT_EQ(changes, std::vector<uint32_t>{0xFF112233u});
    EXPECT_EQ(row->color(), 0xFF112233u);
    EXPECT_EQ(row->widget()->text(), "#112233");

    color->setValue(0xFF000000u); // shown, no event
    EXPECT_EQ(row->widget()->text(), "#000000");
    EXPECT_EQ(changes.size(), 1u);
    row->widget()->click();
    EXPECT_EQ(chooserOpenedAt.back(), 0xFF000000u);
}

// A widget event after its adaptor was released reaches nothing; a setter after the page was
// deleted does nothing. Run under AddressSanitizer, these would show a freed adaptor or widget.
TEST_F(PropertyViewTest, ReleasedAdaptorsAndDeletedPagesAreSafe)
{
    auto view = makeView(false);
    auto range = view->addRangeParameter(L"", L"Page", L"Gain", 4, 0, 10);
    int raised = 0;
    range->value_changed += [&](app::IViewBase*, int) { ++raised; };
    // The raw pointer stays usable after the adaptor is released, because the widget belongs to
    // the page and not to the adaptor.
    IntParameter* widget = std::dynamic_pointer_cast<QtPropertyViewRangeParameter>(range)->widget();
    widget->setValue(5);
    EXPECT_EQ(raised, 1);
    range.reset();
    widget->setValue(6);
    widget->slider()->setValue(7); // as the user would
    EXPECT_EQ(raised, 1);

    auto color = view->addColorParameter(L"", L"Page", L"Line", 0xFF336699u);
    PushParameter* button = std::dynamic_pointer_cast<QtPropertyViewColorParameter>(color)->widget();
    color.reset();
    // An answer is ready, so a click that still reached the adaptor would get a colour to apply.
    // The chooser log staying empty shows it was never asked.
    answers = {0xFF112233u};
    button->click();
    EXPECT_TRUE(chooserOpenedAt.empty());

    auto text = view->addStringParameter(L"", L"Page", L"Name", L"a");
    auto list = view->addListParameter(L"", L"Page", L"Mode", {L"x", L"y"}, L"x");
    view->clearCategories();
    processEvents();
    // The adaptors outlive their widgets here. Setters have no effect and getters return an empty
    // text instead of the last value.
    text->setValue(L"b");
    text->setEnabled(false);
    list->setValue(L"y");
    EXPECT_EQ(text->getValue(), L"");
    EXPECT_EQ(list->getValue(), L"");
}

} // namespace
