// The microscope dock on the real property dock and its real rows, which raise their events
// from their own setters (a refill moves the current entry and puts its name into the line
// edit): what the plug-in writes into the rows must not come back as the user's edits.

#include "measure_ui_support.h"

#include "plugins/measure/core/configuration.h"
#include "plugins/measure/core/microscope.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/panels/widgets/dyn_list_parameter.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace measuretest;

namespace {

// The fake main window, with the plug-ins' docks made as the real window makes them.
class RealDockMainView : public uitest::FakeMainView {
public:
    app::IPropertyView* createPropertyView(const std::wstring& title) override
    {
        docks.push_back(std::make_unique<app::QtView::QtPropertyView>(title, nullptr, false, true));
        return docks.back().get();
    }
    std::vector<std::unique_ptr<app::QtView::QtPropertyView>> docks;
};

std::vector<std::wstring> names(const std::vector<std::shared_ptr<Dodadar::Microscope>>& microscopes)
{
    std::vector<std::wstring> result;
    for (const auto& m : microscopes)
        result.push_back(m->name());
    return result;
}

std::vector<std::wstring> names(const Dodadar::Microscope& microscope)
{
    std::vector<std::wstring> result;
    for (const auto& m : microscope.magnifications())
        result.push_back(m->name());
    return result;
}

} // namespace

class MicroscopeDockWidgets : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        view = docks_;
        buildMeasure();
    }
    void TearDown() override
    {
        MeasureUiTest::TearDown();
        docks_->docks.clear();
    }
    // Opens the dock with the Microscope button; its two editable lists (microscopes, then
    // magnifications).
    std::vector<app::QtView::DynListParameter*> openDock()
    {
        tabButton("Dodadar/Microscope", L"dialogs")->click();
        if (docks_->docks.empty())
            return {};
        // The kit's widgets have no meta-object of their own: found by their C++ type.
        std::vector<app::QtView::DynListParameter*> rows;
        for (QWidget* w : docks_->docks.back()->findChildren<QWidget*>())
            if (auto* row = dynamic_cast<app::QtView::DynListParameter*>(w))
                rows.push_back(row);
        return rows;
    }
    // The microscopes [Stand A, Stand B] with Stand B selected; Stand B has the magnifications
    // [10x, 40x] with 40x selected.
    static void twoStands(app::MeasureWorkspace& workspace)
    {
        workspace.addMicroscope(L"Stand A");
        workspace.addMicroscope(L"Stand B");
        workspace.removeMicroscope(L"Microscope 1");
        workspace.selectMicroscope(L"Stand B");
        const auto stand = workspace.selectedMicroscope();
        stand->addMagnification(std::make_shared<Dodadar::Configuration>(L"10x"));
        stand->addMagnification(std::make_shared<Dodadar::Configuration>(L"40x"));
        stand->removeMagnification(L"1x");
        stand->selectMagnification(L"40x");
    }
    static std::vector<std::wstring> items(const app::QtView::DynListParameter* row)
    {
        return row ? row->items() : std::vector<std::wstring>{};
    }

    std::shared_ptr<RealDockMainView> docks_ = std::make_shared<RealDockMainView>();
};

// The dock shows another device's list whose current entry is not the first and whose names
// do not hold the name shown before.
TEST_F(MicroscopeDockWidgets, SelectingAnotherDeviceKeepsItsMicroscopeNames)
{
    app::ILiveView* first = open(model_test::sim_colour);
    app::ILiveView* second = open(model_test::sim_mono);
    ASSERT_NE(second, nullptr);
    const auto ws = workspace(second);
    twoStands(*ws);
    view->pressLiveView(first);
    const auto rows = openDock();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(items(rows[0]), std::vector<std::wstring>{L"Microscope 1"});

    view->pressLiveView(second);
    EXPECT_EQ(names(ws->microscopes()), (std::vector<std::wstring>{L"Stand A", L"Stand B"}));
    ASSERT_NE(ws->selectedMicroscope(), nullptr);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stand B");
    EXPECT_EQ(names(*ws->selectedMicroscope()), (std::vector<std::wstring>{L"10x", L"40x"}));
    EXPECT_EQ(items(rows[0]), (std::vector<std::wstring>{L"Stand A", L"Stand B"}));
    EXPECT_EQ(rows[0]->selectedText(), L"Stand B");
    EXPECT_EQ(rows[1]->selectedText(), L"40x");
    // The first device's list stays as it was, too.
    EXPECT_EQ(names(workspace(first)->microscopes()), std::vector<std::wstring>{L"Microscope 1"});
}

// The user picks a microscope whose magnifications do not hold the one shown before and whose
// selected magnification is not the first.
TEST_F(MicroscopeDockWidgets, ChoosingAnotherMicroscopeKeepsItsMagnificationNames)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    const auto ws = workspace(v);
    twoStands(*ws);
    ws->addMicroscope(L"Plain");
    ws->selectMicroscope(L"Plain"); // its magnification "1x" is shown first
    const auto rows = openDock();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(items(rows[1]), std::vector<std::wstring>{L"1x"});

    rows[0]->listWidget()->setCurrentRow(1); // Stand B, as a click on it
    ASSERT_NE(ws->selectedMicroscope(), nullptr);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stand B");
    EXPECT_EQ(names(*ws->selectedMicroscope()), (std::vector<std::wstring>{L"10x", L"40x"}));
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"40x");
    EXPECT_EQ(items(rows[1]), (std::vector<std::wstring>{L"10x", L"40x"}));
    EXPECT_EQ(rows[1]->selectedText(), L"40x");
    EXPECT_EQ(names(ws->microscopes()), (std::vector<std::wstring>{L"Stand A", L"Stand B", L"Plain"}));

    // And back: "Plain" keeps its one magnification.
    rows[0]->listWidget()->setCurrentRow(2);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Plain");
    EXPECT_EQ(names(*ws->selectedMicroscope()), std::vector<std::wstring>{L"1x"});
    EXPECT_EQ(names(*ws->microscopes()[1]), (std::vector<std::wstring>{L"10x", L"40x"}));
}

// What the user does in the rows still reaches the workspace: typing renames, "Add" adds and
// selects, "Remove" removes and selects the neighbour.
TEST_F(MicroscopeDockWidgets, TheUsersEditsStillReachTheWorkspace)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    const auto rows = openDock();
    ASSERT_EQ(rows.size(), 2u);
    const auto ws = workspace(v);
    rows[0]->lineEdit()->setText(QStringLiteral("Stereo"));
    rows[1]->lineEdit()->setText(QStringLiteral("4x"));
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stereo");
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"4x");

    rows[0]->addButton()->click();
    EXPECT_EQ(names(ws->microscopes()), (std::vector<std::wstring>{L"Stereo", L"New item0"}));
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"New item0");
    EXPECT_EQ(items(rows[1]), std::vector<std::wstring>{L"1x"});

    rows[0]->removeButton()->click();
    EXPECT_EQ(names(ws->microscopes()), std::vector<std::wstring>{L"Stereo"});
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stereo");
    EXPECT_EQ(items(rows[1]), std::vector<std::wstring>{L"4x"});
}

// The dock opens its Microscope page in every language: the page is found by its title as the
// language file gives it.
TEST_F(MicroscopeDockWidgets, TheMicroscopePageOpensInEveryLanguage)
{
    ASSERT_NE(open(model_test::sim_colour), nullptr);
    for (const wchar_t* language : {L"de-DE", L"en-US", L"ja-JP", L"en-KR", L"en-TW"}) {
        SCOPED_TRACE(helper::wide_to_utf8(language));
        Localization::loadLanguageFile(language);
        measure->showMicroscopeDialog();
        ASSERT_NE(measure->microscopeDialog(), nullptr);
        auto* dock = docks_->docks.back().get();
        EXPECT_EQ(dock->expandedCategory(), text("Dodadar/Microscope"));
        dock->close();
        ASSERT_EQ(measure->microscopeDialog(), nullptr);
    }
    Localization::loadLanguageFile(L"en-US");
}
