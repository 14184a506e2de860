/*
 * Checks the float and exposure widgets: how a value maps to a slider position from 0 to 100 and
 * back, how exposure times are written and read as text, and how slider, box and setter keep one
 * value. Tables drive the conversions, while ExposureRig shows a live widget, types into it and
 * records value_changed. Typed exposure text passes the validator key by key, is entered with
 * Return or on focus loss, and is applied after a delay, so those tests wait on the event loop.
 * LocaleTest runs the text cases in two locales.
 */
#include "ui/panels/widgets/exposure_parameter.h"
#include "ui/panels/widgets/exposure_text.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/qt_decimal_spinner.h"

#include "support/fixtures.h"
#include "ui/panels/panels_test_support.h"

#include <QtCore/QLocale>
#include <QtGui/QFocusEvent>
#include <QtTest/QTest>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using app::QtView::ExposureParameter;
using app::QtView::ExposureText;
using app::QtView::FloatParamBase;
using app::QtView::FloatParameter;
using app::QtView::QtDecimalSpinner;
using app::QtView::formatExposure;
using app::QtView::readExposureText;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr int Lin = FloatParamBase::LinearScale;
constexpr int Log = FloatParamBase::LogarithmicScale;

class FloatWidgetsTest : public panelstest::QtTest {};

// Builds either widget behind the base pointer, so the table below reaches the exposure snapping
// through the same calls as the plain mapping. The widget starts at its minimum.
std::unique_ptr<FloatParamBase> makeWidget(bool exposure, int scale, float minimum, float maximum)
{
    std::unique_ptr<FloatParamBase> widget;
    if (exposure)
        widget = std::make_unique<ExposureParameter>(minimum, maximum, minimum);
    else
        widget = std::make_unique<FloatParameter>(minimum, maximum, minimum);
    widget->setScale(scale);
    return widget;
}

// The slider mapping both ways, with the exposure widget's snapping, as one table.
TEST_F(FloatWidgetsTest, SliderMappingAndSnapping)
{
    // Linear rows follow (value - minimum) / (maximum - minimum) * 100, so 2.5 in 0 to 10 is 25.
    // Logarithmic rows interpolate the exponent: in 0.0001 to 1, position 50 is 10^-2 = 0.01. For
    // exposure, position 25 in 0.0001 to 4 is 0.0001 + 0.25 * 3.9999 = 1.000075, which snaps to 1,
    // while position 26 is 1.040074 and is kept. A logarithm needs a minimum above zero, so the
    // rows with minimum 0 or -1 expect the linear result.
    enum Op { ToSlider, FromSlider };
    struct Case {
        const char* what;
        bool exposure;
        int scale;
        float minimum, maximum;
        Op op;
        float input;    // a value (ToSlider) or a position (FromSlider)
        float expected; // a position or a value
    } cases[] = {
        {"linear value to position", false, Lin, 0, 10, ToSlider, 2.5f, 25},
        {"linear position to value", false, Lin, 0, 10, FromSlider, 73, 7.3f},
        {"linear ends", false, Lin, 0, 10, ToSlider, 10, 100},
        {"logarithmic position 50", false, Log, 0.0001f, 1, FromSlider, 50, 0.01f},
        {"logarithmic minimum", false, Log, 0.0001f, 1, ToSlider, 0.0001f, 0},
        {"logarithmic maximum", false, Log, 0.0001f, 1, ToSlider, 1, 100},
        {"logarithmic 0.01", false, Log, 0.0001f, 1, ToSlider, 0.01f, 50},
        {"exposure linear 25 snaps to 1", true, Lin, 0.0001f, 4, FromSlider, 25, 1.0f},
        {"exposure linear 0 walks the table to 1/30", true, Lin, 0.0001f, 4, FromSlider, 0, 0.033333335f},
        {"exposure linear 26 far from every entry", true, Lin, 0.0001f, 4, FromSlider, 26, 1.040074f},
        {"exposure logarithmic 10 snaps to 1/4000", true, Log, 0.0001f, 1, FromSlider, 10, 0.00025f},
        {"exposure logarithmic 50 stays", true, Log, 0.0001f, 1, FromSlider, 50, 0.01f},
        {"plain float does not snap", false, Lin, 0.0001f, 4, FromSlider, 25, 1.000075f},
        // Mended edge cases.
        {"logarithmic with minimum 0 maps linearly", false, Log, 0, 10, ToSlider, 2.5f, 25},
        {"logarithmic with minimum 0, back", false, Log, 0, 10, FromSlider, 73, 7.3f},
        {"logarithmic with negative minimum", false, Log, -1, 1, FromSlider, 50, 0},
        {"flat range: any value at 0", false, Lin, 5, 5, ToSlider, 7, 0},
        {"flat range: its value at 0", false, Lin, 5, 5, ToSlider, 5, 0},
        {"flat range: position 0 gives the value", false, Lin, 5, 5, FromSlider, 0, 5},
        {"flat logarithmic range", true, Log, 0.001f, 0.001f, FromSlider, 0, 0.001f},
        {"not a number", false, Lin, 0, 10, ToSlider, NaN, 100},
        {"infinity", false, Log, 0.0001f, 1, ToSlider, Inf, 100},
        {"minus infinity", false, Lin, 0, 10, ToSlider, -Inf, 0},
        {"far below the range stays at the low end", false, Lin, 0, 10, ToSlider, -1e30f, 0},
        {"far above the range stays at the high end", false, Lin, 0, 10, ToSlider, 1e30f, 100},
        {"zero on a logarithmic scale", false, Log, 0.0001f, 1, ToSlider, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto widget = makeWidget(c.exposure, c.scale, c.minimum, c.maximum);
        if (c.op == ToSlider) {
            EXPECT_EQ(widget->toSliderPosition(c.input), static_cast<int>(c.expected));
        } else {
            EXPECT_FLOAT_EQ(widget->fromSliderPosition(static_cast<int>(c.input)), c.expected);
        }
    }
}

// Pins entries by index, so a time inserted ahead of them fails here; index 7 is 1/120. The
// comparison is exact, so a table literal has to round to the very float written here.
TEST_F(FloatWidgetsTest, ExposureTableHoldsTheUsualTimes)
{
    const auto& table = ExposureParameter::ExposureTable;
    EXPECT_EQ(table.front(), 0.00005f);
    EXPECT_EQ(table[7], 0.008333334f);
    EXPECT_EQ(table[9], 1.0f / 30.0f);
    EXPECT_EQ(table.back(), 4.0f);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
}

// Short times are written as 1/n with n = 1/seconds rounded: 0.24 gives 4.17 and so "1/4". 0.25 is
// already a decimal with six places, as are zero and negative numbers. The fraction loses
// precision: "1/4" read back is 0.25, not 0.24.
TEST_F(FloatWidgetsTest, FormatsExposureTimes)
{
    const struct {
        float seconds;
        std::wstring text;
    } cases[] = {
        {0.004f, L"1/250"},   {0.25f, L"0.250000"}, {0.24f, L"1/4"},     {0.001f, L"1/1000"},
        {0.0166667f, L"1/60"}, {0.5f, L"0.500000"}, {2.0f, L"2.000000"}, {1.0f / 30.0f, L"1/30"},
        {0.01f, L"1/100"},    {0.0f, L"0.000000"},  {-0.1f, L"-0.100000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatExposure(c.seconds), c.text) << c.seconds;
    // The smallest float still gives a fraction, not an overflow.
    const std::wstring tiny = formatExposure(std::numeric_limits<float>::denorm_min());
    // The reciprocal of this float is about 7e44, beyond the largest float of about 3.4e38, so a
    // float quotient would be infinity. Nothing but digits may follow "1/".
    EXPECT_EQ(tiny.substr(0, 2), L"1/");
    EXPECT_EQ(tiny.find_first_not_of(L"0123456789", 2), std::wstring::npos) << std::string(tiny.begin(), tiny.end());
}

// Typed numbers use "." whatever the user's locale: every case runs in the C locale and in
// German, where the C library and Qt would read "1,5" as one and a half.
class LocaleTest : public panelstest::QtTest, public ::testing::WithParamInterface<const char*> {
protected:
    // GTEST_SKIP returns from SetUp, but TearDown still runs. savedQtLocale_ is
    // default-constructed and so already holds Qt's default locale, which TearDown then simply
    // sets again.
    void SetUp() override
    {
        locale_ = std::make_unique<testsupport::ScopedLocale>(GetParam());
        if (!locale_->ok())
            GTEST_SKIP() << GetParam() << " is not installed";
        savedQtLocale_ = QLocale();
        if (std::string(GetParam()) != "C")
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        // The default locale is process-wide, so leaving German in place would leak into later
        // tests.
        QLocale::setDefault(savedQtLocale_);
        locale_.reset();
    }

    std::unique_ptr<testsupport::ScopedLocale> locale_;
    QLocale savedQtLocale_;
};

// Each TEST_P below runs once per name; where the German locale is not installed, that half is
// skipped instead of failing.
INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, ::testing::Values("C", "de_DE.UTF-8"));

// Two pieces around one "/" are read as integers: "1.5/2" is 1 and 2, so 0.5. Otherwise the
// leading number counts, so "3 sec" is 3 and "1/2/3" is 1. Ignored is kept apart from Unreadable:
// "1/0" is well formed but gives no time. 1e99 does not fit a float and is Unreadable, as are inf
// and nan.
TEST_P(LocaleTest, ReadsTypedExposureTexts)
{
    const struct {
        std::wstring text;
        ExposureText::Kind kind;
        float seconds;
    } cases[] = {
        {L"1/500", ExposureText::Value, 0.002f},
        {L"2e-3", ExposureText::Value, 0.002f},
        {L"0.5", ExposureText::Value, 0.5f},
        {L" 1/ 4", ExposureText::Value, 0.25f},
        {L"3 sec", ExposureText::Value, 3.0f},
        {L"1.5/2", ExposureText::Value, 0.5f}, // integers read up to the first other character
        {L"1/2/3", ExposureText::Value, 1.0f}, // not two pieces: the first is read as a number
        {L"1/0", ExposureText::Ignored, 0},
        {L"abc", ExposureText::Unreadable, 0},
        {L"", ExposureText::Unreadable, 0},
        {L"1/", ExposureText::Unreadable, 0},
        {L"/5", ExposureText::Unreadable, 0},
        {L"1e99", ExposureText::Unreadable, 0},
        {L"inf", ExposureText::Unreadable, 0},
        {L"nan", ExposureText::Unreadable, 0},
        {L"99999999999/2", ExposureText::Unreadable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const ExposureText read = readExposureText(c.text);
        EXPECT_EQ(read.kind, c.kind);
        if (c.kind == ExposureText::Value) {
            EXPECT_FLOAT_EQ(read.seconds, c.seconds);
        }
    }
}

// The validator filters keys and is no parser: "1/" is Acceptable here though readExposureText()
// finds it Unreadable, because "1/500" has to pass through it while being typed. "2e" is Invalid,
// not Intermediate, so "2e-3" cannot be typed key by key, although the finished text is accepted.
TEST_P(LocaleTest, ValidatorJudgesTheWholeEditLine)
{
    QtDecimalSpinner::ExpValidator validator;
    const struct {
        QString text;
        QValidator::State state;
    } cases[] = {
        {"", QValidator::Acceptable},       {"2e-3", QValidator::Acceptable},  {"1/500", QValidator::Acceptable},
        {"1/", QValidator::Acceptable},     {"/5", QValidator::Acceptable},    {"0.25", QValidator::Acceptable},
        {"7", QValidator::Acceptable},      {"1,5", QValidator::Invalid},      {"abc", QValidator::Invalid},
        {"1/500 sec", QValidator::Invalid}, {"1/2/3", QValidator::Invalid},    {"/", QValidator::Invalid},
        {"1/x", QValidator::Invalid},       {"2e", QValidator::Invalid},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text.toStdString();
    }

    // The text a spin box shows itself stands, so the validator holds from the first key.
    QtDecimalSpinner spinner;
    spinner.setSuffix(" sec");
    spinner.setDisplay(L"1/250", 3);
    // Without a spinner, as above, both lines would fail on the suffix. Bound to one, the
    // validator lets the displayed text through, so its answer depends on the suffix and display
    // set just before.
    QtDecimalSpinner::ExpValidator bound(&spinner);
    QString shown = "1/250 sec";
    QString other = "1/500 sec";
    int pos = 0;
    EXPECT_EQ(bound.validate(shown, pos), QValidator::Acceptable);
    EXPECT_EQ(bound.validate(other, pos), QValidator::Invalid);
}

// An exposure widget on screen, with every value_changed recorded.
struct ExposureRig {
    // The handler captures this, so a rig must stay where it was built. It subscribes after the
    // widget is constructed, so events holds later changes, not the initial value.
    ExposureRig(float minimum, float maximum, float value) : widget(minimum, maximum, value)
    {
        widget.value_changed += [this](app::IViewBase* sender, float v) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&widget));
            events.push_back(v);
        };
        widget.show();
    }
    QtDecimalSpinner* spinner() { return widget.spinner(); }
    QString shown() { return spinner()->edit()->text(); }
    // The selection covers the suffix too, so the first accepted key replaces the whole line. A
    // refused key leaves the old text standing.
    void type(const QString& text)
    {
        spinner()->edit()->selectAll();
        QTest::keyClicks(spinner(), text);
    }
    void enter() { QTest::keyClick(spinner(), Qt::Key_Return); }
    // Waits for the typed value to be applied (100 ms after it was entered).
    bool waitForEvents(size_t count)
    {
        // Runs the event loop, which the delayed apply needs, and returns as soon as the count is
        // reached. 60000 ms is the limit, not the usual wait.
        return QTest::qWaitFor([&] { return events.size() >= count; }, 60000);
    }

    ExposureParameter widget;
    std::vector<float> events;
};

// Typing changes the line edit alone; Return schedules the apply, and value, event and suffix
// follow with it. The text may be rounder than the value: 1 / 0.0015 = 666.7 is shown as "1/667".
TEST_P(LocaleTest, TypedExposureIsAppliedAfterADelay)
{
    ExposureRig rig(0.0001f, 4, 0.001f);
    EXPECT_EQ(rig.shown(), "1/1000 sec");

    rig.type("1/500");
    EXPECT_EQ(rig.shown(), "1/500");
    rig.enter();
    // Not at once: a later key press may still change the text.
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.widget.value(), 0.001f);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events, std::vector<float>{0.002f});
    EXPECT_EQ(rig.shown(), "1/500 sec");
    // In 0.0001 to 4, 0.002 maps to about 0.05 and so to position 0. Read back, that position
    // would be 1/30, so a typed value must not be replaced by the slider's.
    EXPECT_EQ(rig.widget.slider()->value(), rig.widget.toSliderPosition(0.002f));

    // Pasted, since the validator refuses the incomplete "2e".
    rig.spinner()->edit()->selectAll();
    rig.spinner()->edit()->insert("1.5e-3");
    EXPECT_EQ(rig.shown(), "1.5e-3");
    rig.enter();
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_FLOAT_EQ(rig.events.back(), 0.0015f);
    EXPECT_EQ(rig.shown(), "1/667 sec");
}

TEST_P(LocaleTest, TypedZeroDenominatorChangesNothing)
{
    ExposureRig rig(0.0001f, 4, 0.004f);
    // The validator lets "1/0" be typed, so it is turned down when the text is read on Return.
    rig.type("1/0");
    rig.enter();
    // The box shows the held value again rather than a time that was never applied.
    EXPECT_EQ(rig.shown(), "1/250 sec");
    // A later text is applied alone: the zero denominator scheduled nothing.
    rig.type("1/500");
    rig.enter();
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events, std::vector<float>{0.002f});
}

TEST_P(LocaleTest, ValidatorRefusesCommasLettersAndNumbersBeforeTheSuffix)
{
    ExposureRig rig(0.0001f, 4, 0.004f);
    rig.type("abc");
    EXPECT_EQ(rig.shown(), "1/250 sec");

    rig.type("1,5");
    EXPECT_EQ(rig.shown(), "15"); // the comma was refused

    // With the suffix still there the line would read "1/500 sec", which is no number.
    rig.widget.setValue(0.004f);
    // The typed 15 was never entered, so 0.004 is still held; 0.002 is a real change and rewrites
    // the line with its suffix.
    rig.widget.setValue(0.002f);
    ASSERT_EQ(rig.shown(), "1/500 sec");
    // Replacing just the number gives "1 sec" on the first key, and inserting at the front gives
    // "11/500 sec". Both fail as whole lines, so the suffix has to be replaced along with the
    // number.
    rig.spinner()->edit()->setSelection(0, 5);
    QTest::keyClicks(rig.spinner(), "1/250");
    EXPECT_EQ(rig.shown(), "1/500 sec");
    rig.spinner()->edit()->setCursorPosition(0);
    QTest::keyClicks(rig.spinner(), "1/250");
    EXPECT_EQ(rig.shown(), "1/500 sec");
}

// 10 is held as 4. 12 clamps to 4 again and equals the held value; an event for it would put a
// second 4.0 into the list compared at the end.
TEST_P(LocaleTest, TypedValueAboveTheMaximumIsClamped)
{
    ExposureRig rig(0.0001f, 4, 0.004f);
    rig.type("10");
    rig.enter();
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events, std::vector<float>{4.0f});
    EXPECT_EQ(rig.shown(), "4.000000 sec");

    // Typed again: the value stays, no event, and the box shows the held value, not "12".
    rig.type("12");
    rig.enter();
    rig.type("1/500");
    rig.enter();
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.events, (std::vector<float>{4.0f, 0.002f}));
}

TEST_P(LocaleTest, LeavingTheBoxEntersTheText)
{
    ExposureRig rig(0.0001f, 4, 0.004f);
    rig.type("1/120");
    // Sending the event directly keeps the test independent of the window system moving real
    // focus.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(rig.spinner(), &focusOut);
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_FLOAT_EQ(rig.events.front(), 1.0f / 120.0f);

    // Leaving again with the text it shows enters nothing.
    QCoreApplication::sendEvent(rig.spinner(), &focusOut);
    rig.type("1/60");
    rig.enter();
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.events.size(), 2u);
}

// This box applies on Return itself, so nothing is waited for. The last event is checked because a
// spin box with keyboard tracking can report partial numbers such as 7 while keys arrive.
TEST_P(LocaleTest, FloatSpinBoxReadsAPoint)
{
    FloatParameter widget(0, 10, 0);
    widget.show();
    std::vector<float> events;
    widget.value_changed += [&](app::IViewBase*, float v) { events.push_back(v); };
    widget.spinBox()->selectAll();
    QTest::keyClicks(widget.spinBox(), "7.5");
    QTest::keyClick(widget.spinBox(), Qt::Key_Return);
    EXPECT_FLOAT_EQ(widget.value(), 7.5f);
    ASSERT_FALSE(events.empty());
    EXPECT_FLOAT_EQ(events.back(), 7.5f);
    EXPECT_EQ(widget.slider()->value(), 75);
    EXPECT_EQ(widget.spinBox()->text(), "7.50000");
}

TEST_F(FloatWidgetsTest, TypedTextForAWidgetThatIsGoneIsDropped)
{
    // The handler writes here by reference, so the flag has to outlast the rig, which is destroyed
    // before the 100 ms are over.
    bool applied = false;
    {
        ExposureRig rig(0.0001f, 4, 0.004f);
        rig.widget.value_changed += [&](app::IViewBase*, float) { applied = true; };
        rig.type("1/500");
        rig.enter();
    }
    // The single shot was bound to the widget; the wait outlasts its delay.
    QTest::qWait(200);
    EXPECT_FALSE(applied);
}

// Calling applyText() directly leaves out the validator, which would accept "1/", and the delay.
// The capture starts after the widget is built, so just this call is counted.
TEST_F(FloatWidgetsTest, UnreadableTextIsLoggedAndIgnored)
{
    ExposureRig rig(0.0001f, 4, 0.004f);
    testsupport::LogCapture log;
    rig.widget.applyText(L"1/");
    EXPECT_TRUE(log.contains("Failed to parse string: spinBox_->eventTextChanged."));
    EXPECT_EQ(log.count(spdlog::level::warn), 1u);
    EXPECT_EQ(rig.shown(), "1/250 sec");
}

TEST_F(FloatWidgetsTest, FloatWidgetSliderSpinBoxAndSetter)
{
    FloatParameter widget(0, 10, 2.5f);
    EXPECT_EQ(widget.slider()->value(), 25);
    std::vector<float> events;
    widget.value_changed += [&](app::IViewBase* sender, float v) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&widget));
        events.push_back(v);
    };

    widget.slider()->setValue(73);
    EXPECT_FLOAT_EQ(widget.value(), 7.3f);
    // 7.3f widened to double is about 7.3000002; the box rounds to its five decimals, so 7.3 can
    // be expected.
    EXPECT_DOUBLE_EQ(widget.spinBox()->value(), 7.3);
    ASSERT_EQ(events.size(), 1u);

    widget.spinBox()->setValue(1.25);
    // 1.25 is position 12.5, rounded to 13. Position 13 would be 1.3, so the value staying at 1.25
    // shows that the slider's move is not read back.
    EXPECT_EQ(widget.slider()->value(), 13);
    EXPECT_FLOAT_EQ(widget.value(), 1.25f);
    ASSERT_EQ(events.size(), 2u);

    widget.setValue(1.25f); // the current value
    EXPECT_EQ(events.size(), 2u);

    widget.setValue(20.0f); // above the maximum
    EXPECT_EQ(widget.value(), 10.0f);
    EXPECT_EQ(widget.slider()->value(), 100);
    EXPECT_DOUBLE_EQ(widget.spinBox()->value(), 10.0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back(), 10.0f);
    widget.setValue(30.0f); // stays at the maximum
    EXPECT_EQ(events.size(), 3u);

    // toSliderPosition(NaN) is 100 in the mapping table, yet the slider ends at 0 here, because
    // the setter turns NaN into the minimum before mapping.
    widget.setValue(NaN); // no number: the minimum
    EXPECT_EQ(widget.value(), 0.0f);
    EXPECT_EQ(widget.slider()->value(), 0);

    widget.setUnit(L"ms");
    EXPECT_EQ(widget.spinBox()->suffix(), " ms");
}

// The spinner's integer value is a slider position, while its text shows the time: value 0 stands
// beside "1/30 sec".
TEST_F(FloatWidgetsTest, ExposureSliderSpinnerAndSetter)
{
    ExposureRig rig(0.0001f, 4, 1.0f);
    EXPECT_EQ(rig.widget.slider()->value(), 25);
    EXPECT_EQ(rig.shown(), "1.000000 sec");

    rig.widget.slider()->setValue(0);
    EXPECT_EQ(rig.events, std::vector<float>{0.033333335f});
    EXPECT_EQ(rig.shown(), "1/30 sec");
    EXPECT_EQ(rig.spinner()->value(), 0);

    // A position that maps (and snaps) to the value held raises nothing.
    rig.events.clear();
    // Position 1 is 0.0001 + 0.01 * 3.9999 = 0.040099, which snaps to 1/30 just as position 0
    // does.
    rig.widget.slider()->setValue(1);
    EXPECT_TRUE(rig.events.empty());

    // Stepping the box to a position whose value is the one held moves only the box.
    rig.spinner()->setValue(1);
    // setValue(1) makes sure there is a step to take down to 0. The slider stays at 1, so the two
    // controls can stand at different positions for one value.
    rig.spinner()->stepDown();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.spinner()->value(), 0);
    EXPECT_EQ(rig.widget.slider()->value(), 1);
    EXPECT_EQ(rig.shown(), "1/30 sec");

    rig.spinner()->setValue(50);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_FLOAT_EQ(rig.events.back(), 2.0f); // 2.00005 snaps to 2
    EXPECT_EQ(rig.widget.slider()->value(), 50);
    EXPECT_EQ(rig.shown(), "2.000000 sec");

    // The arrow keys step the box as well.
    QTest::keyClick(rig.spinner(), Qt::Key_Up);
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.widget.slider()->value(), 51);
    // Position 51 is about 2.04. The expected text is built from the event, so it holds whether or
    // not that value snaps.
    EXPECT_EQ(rig.shown(), QString::fromStdWString(formatExposure(rig.events.back())) + " sec");

    rig.widget.setValue(0.004f);
    EXPECT_EQ(rig.shown(), "1/250 sec");
    rig.widget.setValue(0.25f);
    EXPECT_EQ(rig.shown(), "0.250000 sec");
    rig.widget.setValue(0.24f);
    EXPECT_EQ(rig.shown(), "1/4 sec");
    EXPECT_EQ(rig.widget.value(), 0.24f); // set, not snapped
    rig.events.clear();
    rig.widget.setValue(9.0f);
    EXPECT_EQ(rig.events, std::vector<float>{4.0f});

    rig.widget.setSingleStep(5);
    EXPECT_EQ(rig.widget.slider()->singleStep(), 5);
    EXPECT_EQ(rig.spinner()->singleStep(), 5);
}

// The slider stands at (0.01 - 0.0001) / 0.9999 * 100 = 0.99, rounded to 1. setScale() leaves it
// there although the new mapping puts the same value at 50, so changing the scale alone does not
// move the slider.
TEST_F(FloatWidgetsTest, ScaleChangeAppliesToTheNextMapping)
{
    ExposureParameter widget(0.0001f, 1, 0.01f);
    const int before = widget.slider()->value();
    widget.setScale(FloatParamBase::LogarithmicScale);
    EXPECT_EQ(widget.slider()->value(), before);
    EXPECT_EQ(widget.toSliderPosition(0.01f), 50);
}

} // namespace
