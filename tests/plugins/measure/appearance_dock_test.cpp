// The appearance dock: its rows and the values they show, and what each change reaches: the
// objects of every device, the label styles, a picked colour stored opaque.

#include "measure_ui_support.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

using namespace measuretest;

// Drives the appearance dock through fake property rows and checks both directions between it and
// the shared parameter set. Values set beforehand must show in the rows when the dock is built,
// and a change signal raised on a row must reach the set and, for line width and vertex size, the
// lines already drawn. The fixture records the parameters the tests change, since the set outlives
// each test. Tests then open the dock through its tab button and pick rows by position, so the row
// order is part of what they rely on.
class AppearanceDock : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        // The dock writes the process-wide set; every value touched is put back afterwards.
        for (const wchar_t* name : {L"LineWidth", L"EdgeSize", L"FontSize", L"AnnotationTextColor",
                                    L"AnnotationBorderColor", L"AnnotationBackColor"})
            restore_.setInt(name, Dodadar::appearanceParameters().getIntParameter(name));
        // A test that changes a parameter missing from these two lists must add it here, or its
        // value leaks into later tests.
        for (const wchar_t* name : {L"ShowOverlay", L"ShowScaleBar", L"ShowLengthMeasurand"})
            restore_.setBool(name, Dodadar::appearanceParameters().getBoolParameter(name));
        buildMeasure();
    }
    // Goes through the tab button as a user would, so it builds the dock when there is none and
    // raises the existing one otherwise.
    uitest::FakePropertyView* openDock()
    {
        tabButton("Dodadar/Appearance", L"dialogs")->click();
        return dock("Dodadar/Appearance");
    }
    // Draws a line on the device's view with the Line button.
    void drawLine(app::ILiveView* v)
    {
        tool("Dodadar/Line")->click();
        click(v, {100, 100});
        click(v, {200, 150});
    }

    // As a member of the derived fixture, this is destroyed before the base fixture's own members.
    ScopedAppearance restore_;
};

TEST_F(AppearanceDock, FifteenRowsInTheirGroupsShowTheCurrentValues)
{
    auto& look = Dodadar::appearanceParameters();
    // These values are set before the dock opens because the rows take theirs when they are built.
    look.setIntParameter(L"LineWidth", 4);
    // 0x80112233 is above the largest int32_t, so the cast stores the same bits as a negative
    // number; the row below shows them as 80112233, half-transparent alpha included.
    look.setIntParameter(L"AnnotationBackColor", static_cast<int32_t>(0x80112233u));
    look.setBoolParameter(L"ShowScaleBar", false);
    auto* d = openDock();
    ASSERT_NE(d, nullptr);
    struct Expected {
        const char* group;
        const char* label;
        const wchar_t* kind;
        std::wstring value;
    };
    // In row order, which the other tests use as indices: 2 is line width, 6 the background
    // colour, 14 the length switch. A range reads as value, then minimum..maximum, so "4 1..10" is
    // 4 within 1 to 10.
    const Expected expected[] = {
        {"Dodadar/Miscellaneous", "Dodadar/ShowOverlay", L"switch", L"1"},
        {"Dodadar/Miscellaneous", "Dodadar/ShowScaleBar", L"switch", L"0"},
        {"Dodadar/Objects", "Dodadar/LineWidth", L"range", L"4 1..10"},
        {"Dodadar/Objects", "Dodadar/VertexSize", L"range", L"5 5..10"},
        {"Dodadar/Annotation", "Dodadar/TextColor", L"color", L"ffffffff"},
        {"Dodadar/Annotation", "Dodadar/BorderColor", L"color", L"ff007acc"},
        {"Dodadar/Annotation", "Dodadar/BackgroundColor", L"color", L"80112233"},
        {"Dodadar/Annotation", "Dodadar/FontSize", L"range", L"13 12..30"},
        {"Dodadar/Measurands", "Dodadar/ShowArea", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowArcAngle", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowRect", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowPerimeter", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowDiameter", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowRadius", L"switch", L"1"},
        {"Dodadar/Measurands", "Dodadar/ShowLength", L"switch", L"1"},
    };
    // Stops on a different count, because the loop indexes the rows by the expected table.
    ASSERT_EQ(d->rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        auto* row = dynamic_cast<uitest::FakePropertyRow*>(d->rows[i].get());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->category, text("Dodadar/Configuration")) << e.label;
        EXPECT_EQ(row->title, text(e.group)) << e.label;
        EXPECT_EQ(row->label, text(e.label)) << e.label;
        EXPECT_EQ(row->kind, e.kind) << e.label;
        // Stays empty when the row is none of the three types, which then fails against the
        // expected value.
        std::wstring shown;
        if (auto* s = rowAt<uitest::FakeSwitchRow>(d, i))
            shown = s->value ? L"1" : L"0";
        else if (auto* r = rowAt<uitest::FakeRangeRow>(d, i))
            shown = fmt::format(L"{} {}..{}", r->value, r->minimum, r->maximum);
        else if (auto* c = rowAt<uitest::FakeColorRow>(d, i))
            shown = fmt::format(L"{:08x}", c->value);
        EXPECT_EQ(shown, e.value) << e.label;
    }
    EXPECT_TRUE(d->expandedAll);
    // One layout for all fifteen rows together, not one for each.
    EXPECT_EQ(d->layouts, 1);
    EXPECT_EQ(d->raises, 1);

    // A second click only raises the same dock.
    tabButton("Dodadar/Appearance", L"dialogs")->click();
    EXPECT_EQ(view->pluginDocks.size(), 1u);
    EXPECT_EQ(d->raises, 2);
}

TEST_F(AppearanceDock, LineWidthAndVertexSizeReachTheObjectsOfEveryDevice)
{
    app::ILiveView* colour = open(model_test::sim_colour);
    ASSERT_NE(colour, nullptr);
    drawLine(colour);
    app::ILiveView* mono = open(model_test::sim_mono);
    ASSERT_NE(mono, nullptr);
    drawLine(mono);
    auto* d = openDock();
    ASSERT_NE(d, nullptr);
    auto* width = rowAt<uitest::FakeRangeRow>(d, 2);
    auto* size = rowAt<uitest::FakeRangeRow>(d, 3);
    ASSERT_TRUE(width && size);
    width->value_changed.raise(width, 7);
    // Raising the signal directly bypasses the row's own 5..10 range, so 25 gets as far as the set
    // and is stored as 10.
    size->value_changed.raise(size, 25); // clamped by the set
    EXPECT_EQ(Dodadar::appearanceParameters().getIntParameter(L"LineWidth"), 7);
    EXPECT_EQ(Dodadar::appearanceParameters().getIntParameter(L"EdgeSize"), 10);
    // Both lines were drawn before the change, on two devices, so this shows that existing objects
    // are updated and not just those of the device opened last.
    for (app::ILiveView* v : {colour, mono}) {
        const auto objects = workspace(v)->objects();
        ASSERT_EQ(objects.size(), 1u);
        const auto& line = dynamic_cast<Dodadar::MeasureObject&>(*objects[0]);
        EXPECT_FLOAT_EQ(line.lineWidth(), 7.f);
        EXPECT_EQ(line.edgeSize(), 10);
    }
}

TEST_F(AppearanceDock, PickedColoursAreStoredOpaque)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    auto* d = openDock();
    ASSERT_NE(d, nullptr);
    auto* back = rowAt<uitest::FakeColorRow>(d, 6);
    ASSERT_NE(back, nullptr);
    // The picked colour has alpha 00; the stored one must have FF with the other digits unchanged,
    // so 00123456 becomes FF123456.
    back->color_changed.raise(back, 0x00123456u);
    EXPECT_EQ(static_cast<uint32_t>(Dodadar::appearanceParameters().getIntParameter(L"AnnotationBackColor")),
              0xFF123456u);
    auto* font = rowAt<uitest::FakeRangeRow>(d, 7);
    font->value_changed.raise(font, 20);
    EXPECT_EQ(Dodadar::appearanceParameters().getIntParameter(L"FontSize"), 20);

    // The last row; its label says ShowLength while the parameter behind it is
    // ShowLengthMeasurand.
    auto* length = rowAt<uitest::FakeSwitchRow>(d, 14);
    length->value_changed.raise(length, false);
    EXPECT_FALSE(Dodadar::appearanceParameters().getBoolParameter(L"ShowLengthMeasurand"));
}

TEST_F(AppearanceDock, AClosedDockIsBuiltAgainWithTheCurrentValues)
{
    auto* d = openDock();
    ASSERT_NE(d, nullptr);
    auto* width = rowAt<uitest::FakeRangeRow>(d, 2);
    width->value_changed.raise(width, 3);
    auto* overlay = rowAt<uitest::FakeSwitchRow>(d, 0);
    overlay->value_changed.raise(overlay, false);
    d->close();
    // The plugin must drop its pointer on closing, since the next click decides by it whether to
    // build or to raise.
    EXPECT_EQ(measure->appearanceDialog(), nullptr);

    auto* again = openDock();
    ASSERT_NE(again, nullptr);
    // The old pointer is only compared here, not read.
    EXPECT_NE(again, d);
    // The new rows can have 3 and false only from the parameter set, where the closed dock's
    // changes were stored.
    EXPECT_EQ(rowAt<uitest::FakeRangeRow>(again, 2)->value, 3);
    EXPECT_FALSE(rowAt<uitest::FakeSwitchRow>(again, 0)->value);
}
