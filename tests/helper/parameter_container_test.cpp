/*
 * Pins down the rules of ParameterContainer: how values are clamped, which sets reach the change
 * callback, what a second add under the same name does, and what a getter gives for a wrong name
 * or kind. Parameters are shared objects, so the tests change a value through the handle returned
 * by an add as well as by name through the container, and expect both ways to agree. Copies of a
 * container share the parameters and the callback, which stays in use while one of them lives.
 */
#include "helper/parameter_container.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace helper;

namespace {

// Counts the change callbacks of a container and remembers the parameters they named.
struct CallbackLog {
    std::vector<std::wstring> names;
    void attach(ParameterContainer& c)
    {
        // The callback keeps the address of this log, so the log must stay where it is for as long
        // as sets can happen.
        c.setChangeCallback([this](Parameter* p) { names.push_back(p->name); });
    }
    size_t count() const { return names.size(); }
};

TEST(ParameterClamp, IntegersTakeLowerBoundThenUpper)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    // The bounds are applied one after the other. For {10, 5, 0} the value is first raised to 10
    // and then lowered to 5, so the maximum wins whenever the bounds are crossed. The int32_t
    // limits show that no step overflows.
    struct Case {
        int32_t min, max, in, out;
    } cases[] = {
        {0, 100, 150, 100}, {0, 100, -5, 0}, {0, 100, 42, 42}, {0, 100, 100, 100}, {0, 100, 0, 0},
        {10, 5, 0, 5}, {10, 5, 7, 5}, {10, 5, 20, 5}, // min above max: always max
        {lo, hi, lo, lo}, {lo, hi, hi, hi}, {-50, 50, lo, -50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.min << ", " << c.max << "] <- " << c.in);
        ParameterContainer container;
        // The initial 0 is not clamped by the add, even where it lies outside the bounds, so the
        // results below come from setValue.
        auto p = container.addIntParameter(L"Gain", c.min, c.max, 0);
        p->setValue(c.in);
        EXPECT_EQ(p->value(), c.out);
        EXPECT_EQ(container.getIntParameter(L"Gain"), c.out);
    }
}

TEST(ParameterClamp, FloatsFollowTheSameOrderAndTurnNaNIntoMin)
{
    // NaN fails every ordered comparison, so the result depends on how the lower bound is tested.
    // The rule is that NaN becomes the minimum, for example -2 for the range -2 to 3, and never
    // gets stored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float min, max, in, out;
    } cases[] = {
        {0.f, 1.f, 2.f, 1.f}, {0.f, 1.f, -1.f, 0.f}, {0.f, 1.f, 0.25f, 0.25f}, {0.f, 1.f, nan, 0.f},
        {-2.f, 3.f, nan, -2.f}, {0.f, 1.f, inf, 1.f}, {0.f, 1.f, -inf, 0.f}, {5.f, 1.f, 3.f, 1.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.min << ", " << c.max << "] <- " << c.in);
        ParameterContainer container;
        auto p = container.addFloatParameter(L"Angle", c.min, c.max, 0.f);
        p->setValue(c.in);
        EXPECT_EQ(p->value(), c.out);
    }
}

TEST(ParameterCallback, FiresOncePerAcceptedSetAndNeverOnAdd)
{
    ParameterContainer c;
    CallbackLog log;
    // Attached before the adds, so that an add that fired would be counted.
    log.attach(c);
    auto gain = c.addIntParameter(L"Gain", 0, 100, 10);
    auto angle = c.addFloatParameter(L"Angle", 0.f, 1.f, 0.5f);
    auto on = c.addBoolParameter(L"Enabled", false);
    auto mode = c.addListParameter(L"Mode", {L"Fast", L"Exact"}, L"Fast");
    auto text = c.addStringParameter(L"Label", L"");
    auto colour = c.addColorParameter(L"Tint", 0xFF000000u);
    EXPECT_EQ(log.count(), 0u) << "adds fire nothing";

    // The steps share one container and run in order. A set counts as accepted even when it leaves
    // the value as it was or is clamped. List texts must equal an entry exactly, in case and
    // blanks; others are ignored. A colour is stored without a call, and a set by name does
    // nothing if the parameter is of another kind.
    struct Step {
        const char* what;
        std::function<void()> run;
        size_t fires;
    } steps[] = {
        {"int above max", [&] { gain->setValue(150); }, 1},
        {"int same value again", [&] { gain->setValue(100); }, 1},
        {"float", [&] { angle->setValue(0.75f); }, 1},
        {"bool unchanged", [&] { on->setValue(false); }, 1},
        {"list entry", [&] { mode->setValue(L"Exact"); }, 1},
        {"list entry in other case", [&] { mode->setValue(L"fast"); }, 0},
        {"list text that is no entry", [&] { mode->setValue(L"Fast "); }, 0},
        {"string", [&] { text->setValue(L"x"); }, 1},
        {"colour", [&] { colour->setValue(0xFF00FF00u); }, 0},
        {"by name: int", [&] { c.setIntParameter(L"Gain", -3); }, 1},
        {"by name: bool", [&] { c.setBoolParameter(L"Enabled", true); }, 1},
        {"by name: string", [&] { c.setStringParameter(L"Label", L"y"); }, 1},
        {"by name: string on a list", [&] { c.setStringParameter(L"Mode", L"Fast"); }, 0},
        {"by name: int on a float", [&] { c.setIntParameter(L"Angle", 1); }, 0},
        {"by name: unknown", [&] { c.setBoolParameter(L"Nothing", true); }, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The difference is compared, so one wrong step does not make the later ones fail as well.
        const size_t before = log.count();
        s.run();
        EXPECT_EQ(log.count() - before, s.fires);
    }
    // 150 was cut to 100, and the later -3 was raised to 0.
    EXPECT_EQ(gain->value(), 0);
    // Neither rejected text nor the string set by name has replaced the entry.
    EXPECT_EQ(mode->value(), L"Exact");
    EXPECT_EQ(c.getStringParameter(L"Label"), L"y");
    EXPECT_TRUE(on->value());
    EXPECT_EQ(colour->value(), 0xFF00FF00u);
    EXPECT_EQ(log.names.front(), L"Gain");
}

TEST(ParameterCallback, ContainerWithoutCallbackAcceptsSets)
{
    ParameterContainer c;
    EXPECT_FALSE(c.hasChangeCallback());
    auto p = c.addIntParameter(L"Gain", 0, 10, 0);
    p->setValue(5);
    // The parameter is an integer, so this set is ignored; the 5 below shows that nothing was
    // converted.
    c.setBoolParameter(L"Gain", true);
    EXPECT_EQ(p->value(), 5);
}

TEST(ParameterCallback, RunsWithoutTheValueLockHeld)
{
    // A callback that reads the parameter it is told about (and sets another) would deadlock
    // if the setter still held the value's lock.
    ParameterContainer c;
    auto label = c.addStringParameter(L"Label", L"old");
    auto mode = c.addListParameter(L"Mode", {L"A", L"B"}, L"A");
    std::vector<std::wstring> seen;
    c.setChangeCallback([&](Parameter* p) {
        // The type decides which cast is valid, because the callback receives only the base
        // pointer.
        if (p->type == ParameterType::STRING) {
            seen.push_back(static_cast<stringParameter*>(p)->value());
            // Calls this callback again before the outer call has returned. The list branch sets
            // nothing, so the nesting ends there.
            mode->setValue(L"B");
        } else {
            seen.push_back(static_cast<listParameter*>(p)->value());
        }
    });
    label->setValue(L"new");
    // "new" is recorded before the nested set adds "B". Had the callback run before the value was
    // stored, "old" would appear here.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"new", L"B"}));
}

TEST(ParameterAdd, SameKindTwiceKeepsTheFirstAndOtherKindThrows)
{
    ParameterContainer c;
    // The default comes before the bounds and the value after them: default 7, range 0 to 100,
    // value 20.
    auto gain = c.addIntParameterWithDefault(L"Gain", 7, 0, 100, 20);
    ASSERT_TRUE(gain);
    // A second add of the same kind returns null, not the existing parameter, and none of its
    // bounds or values is taken over. A caller that needs the parameter must use the first handle.
    EXPECT_FALSE(c.addIntParameter(L"Gain", -5, 5, 3));
    EXPECT_EQ(gain->min, 0);
    EXPECT_EQ(gain->max, 100);
    EXPECT_EQ(gain->value(), 20);
    EXPECT_EQ(gain->defaultValue, 7);

    // Returns the message so that it can be compared as a whole. Exceptions of another type are
    // not caught and fail the test.
    const auto error_of = [](const std::function<void()>& add) -> std::string {
        try {
            add();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "<no exception>";
    };
    EXPECT_EQ(error_of([&] { c.addFloatParameter(L"Gain", 0.f, 1.f, 0.f); }),
        "Parameter already exists with different type: Gain");
    // The name in the message is UTF-8.
    c.addBoolParameter(L"H\u00F6he", true);
    EXPECT_EQ(error_of([&] { c.addStringParameter(L"H\u00F6he", L""); }),
        "Parameter already exists with different type: H\xC3\xB6he");
    // Only "Gain" and the boolean remain: an add that was refused leaves no entry in the list or
    // the map.
    EXPECT_EQ(c.parameterList().size(), 2u);
    EXPECT_EQ(c.parameterMap().size(), 2u);
}

TEST(ParameterAdd, KeepsValuesAsGivenAndParametersInCreationOrder)
{
    ParameterContainer c;
    auto gain = c.addIntParameter(L"Zoom", 0, 10, 50); // outside the range: kept
    auto mode = c.addListParameterWithDefault(L"Mode", {L"A", L"B"}, L"B", L"Z"); // not an entry: kept
    auto angle = c.addFloatParameterWithDefault(L"Angle", 0.5f, 0.f, 1.f, 3.f);
    c.addStringParameterWithDefault(L"Label", L"def", L"val");
    c.addColorParameterWithDefault(L"Tint", 0x11223344u, 0xFF00FF00u);
    c.addBoolParameterWithDefault(L"Enabled", true, false);

    // Adds store the value unchecked. Without a separate default the given value becomes the
    // default too, here 50.
    EXPECT_EQ(gain->value(), 50);
    EXPECT_EQ(gain->defaultValue, 50);
    EXPECT_EQ(mode->value(), L"Z");
    EXPECT_EQ(mode->defaultValue, L"B");
    EXPECT_EQ(angle->value(), 3.f);
    EXPECT_EQ(c.getStringParameter(L"Label"), L"val");
    EXPECT_EQ(c.getColorParameter(L"Tint"), 0xFF00FF00u);
    EXPECT_FALSE(c.getBoolParameter(L"Enabled"));
    gain->setValue(gain->value());
    EXPECT_EQ(gain->value(), 10) << "the next set clamps";

    // The same parameters can be seen in two orders: the list keeps the order of creation, the map
    // sorts by name.
    std::vector<std::wstring> order;
    for (const auto& p : c.parameterList())
        order.push_back(p->name);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Zoom", L"Mode", L"Angle", L"Label", L"Tint", L"Enabled"}));
    std::vector<std::wstring> byName;
    for (const auto& [name, p] : c.parameterMap())
        byName.push_back(name);
    EXPECT_EQ(byName, (std::vector<std::wstring>{L"Angle", L"Enabled", L"Label", L"Mode", L"Tint", L"Zoom"}));
}

TEST(ParameterGet, WrongKindOrUnknownNameWarnsAndGivesZero)
{
    ParameterContainer c;
    c.addIntParameter(L"Gain", 0, 100, 42);
    c.addFloatParameter(L"Angle", 0.f, 1.f, 0.5f);
    c.addBoolParameter(L"Enabled", true);
    c.addListParameter(L"Mode", {L"A", L"B"}, L"B");
    c.addStringParameter(L"Label", L"text");
    c.addColorParameter(L"Tint", 0xFF00FF00u);

    // Each getter succeeds on its own kind.
    EXPECT_EQ(c.getIntParameter(L"Gain"), 42);
    EXPECT_EQ(c.getFloatParameter(L"Angle"), 0.5f);
    EXPECT_TRUE(c.getBoolParameter(L"Enabled"));
    EXPECT_EQ(c.getListParameter(L"Mode"), L"B");
    EXPECT_EQ(c.getStringParameter(L"Label"), L"text");
    EXPECT_EQ(c.getColorParameter(L"Tint"), 0xFF00FF00u);

    struct Case {
        std::function<bool()> zero; // true when the getter gave its zero result
        // Compared letter for letter, so a change to the wording in the container has to be made
        // here as well. Names appear as UTF-8. The last literal is split before "e" because a hex
        // escape takes in every hex digit that follows it.
        const char* warning;
    } cases[] = {
        {[&] { return c.getIntParameter(L"Angle") == 0; }, "Unknown int Parameters: Angle"},
        {[&] { return c.getFloatParameter(L"Gain") == 0.f; }, "Unknow Float Parameter: Gain"},
        {[&] { return !c.getBoolParameter(L"Gain"); }, "Unknow BOOL Parameter: Gain"},
        {[&] { return c.getListParameter(L"Label").empty(); }, "Unknow LIST Parameter: Label"},
        {[&] { return c.getStringParameter(L"Mode").empty(); }, "Unknow STRING Parameter: Mode"},
        {[&] { return c.getColorParameter(L"Gain") == 0u; }, "Unknow COLOR Parameter: Gain"},
        {[&] { return c.getIntParameter(L"Gr\u00F6\u00DFe") == 0; }, "Unknown int Parameters: Gr\xC3\xB6\xC3\x9F" "e"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.warning);
        testsupport::LogCapture log;
        EXPECT_TRUE(k.zero());
        const auto lines = log.lines();
        // Exactly one line, so a failed getter reports once; the assertion also guards the access
        // to lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, spdlog::level::warn);
        EXPECT_EQ(lines[0].text, k.warning);
    }
}

TEST(ParameterSharing, CopiesShareParametersAndTheCallback)
{
    // Declared before the containers and so destroyed after them, because their callback points to
    // it.
    CallbackLog log;
    std::shared_ptr<IntParameter> gain;
    // Held by pointer so that the last container can be destroyed in the middle of the test.
    auto copy = std::make_unique<ParameterContainer>();
    {
        ParameterContainer original;
        gain = original.addIntParameter(L"Gain", 0, 100, 0);
        *copy = original;
        log.attach(*copy); // set through the copy: the original's parameters see it too
        original.setIntParameter(L"Gain", 5);
        EXPECT_EQ(copy->getIntParameter(L"Gain"), 5);
    }
    // The container that made the parameter is gone; its copy still carries the callback.
    gain->setValue(7);
    copy->setIntParameter(L"Gain", 8);
    // One call for each of the three sets: through the original, through the handle and through
    // the copy.
    EXPECT_EQ(log.count(), 3u);

    // With every container gone the parameter can still be set; there is nobody to tell.
    copy.reset();
    // The handle alone keeps the parameter alive. It must notice that the callback went with the
    // containers, or this set would call into a destroyed object.
    gain->setValue(9);
    EXPECT_EQ(gain->value(), 9);
    EXPECT_EQ(log.count(), 3u);

    ParameterContainer other;
    other.setChangeCallback([](Parameter*) {});
    // Setting nullptr removes a callback, and the container then counts as having none.
    other.setChangeCallback(nullptr);
    EXPECT_FALSE(other.hasChangeCallback());
}

} // namespace
