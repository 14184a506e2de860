// The Save, Load and Export CSV buttons with their dialogs answered from a script: the
// question before a file is replaced, the folder remembered, a load undone in one step, and
// failures shown to the user.

#include "measure_ui_support.h"

#include "helper/files.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace measuretest;
namespace fs = std::filesystem;

// Clicks the tab's buttons against a fake view and a context that answers dialogs from a queue,
// then checks the message boxes, the files on disk, the number of objects and the remembered
// folder. The dialog's answer, and the Yes or No where a question is expected, have to be set
// before the click, because both are used up while the click runs. Each test starts with one drawn
// line, an empty objects folder in a temporary directory and /nowhere/before as the remembered
// folder, so that a change to it shows. That setting is shared beyond the fixture, which therefore
// puts the former value back.
class MeasureFileDialogs : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        buildMeasure();
        v = open(model_test::sim_colour);
        ASSERT_NE(v, nullptr);
        folder = files_.path() / "objects";
        fs::create_directories(folder);
        setLastDirectory(L"/nowhere/before");
        // 200 px long; at 100 dots per unit its length is 2, which the CSV check below finds as
        // 2.000000.
        drawLine({100, 100}, {300, 100});
    }
    void TearDown() override
    {
        setLastDirectory(savedDirectory_);
        MeasureUiTest::TearDown();
    }
    void drawLine(cvngx::Vec2f a, cvngx::Vec2f b)
    {
        tool("Dodadar/Line")->click();
        click(v, a);
        click(v, b);
    }
    static void setLastDirectory(const std::wstring& d)
    {
        Dodadar::settingsParameters().setStringParameter(L"lastDirectory", d);
    }
    static std::wstring lastDirectory() { return Dodadar::settingsParameters().getStringParameter(L"lastDirectory"); }
    // Gives an empty string for a file that cannot be opened, so a comparison with "not the old
    // text" alone does not prove that a file was written.
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void answer(const fs::path& file) { context->queueDialogAnswer(file.wstring()); }
    uitest::FakeMenuButton* button(const char* key) const { return tabButton(key, L"test"); }
    // Leaves out the yes/no questions, so a test can count failures even when a question came
    // before them. The order is that in which the boxes were shown.
    std::vector<uitest::FakeMainView::MessageBox> errors() const
    {
        std::vector<uitest::FakeMainView::MessageBox> found;
        for (const auto& box : view->messageBoxes)
            if (!box.question)
                found.push_back(box);
        return found;
    }

    app::ILiveView* v = nullptr;
    fs::path folder;
    testsupport::TempDir files_{"dodadar-measure-files"};

private:
    // Initialised while the fixture is constructed, thus before SetUp overwrites the setting; read
    // any later it would hold the test's own folder.
    std::wstring savedDirectory_ = lastDirectory();
};

TEST_F(MeasureFileDialogs, SaveAndExportAskBeforeReplacingAndRememberTheFolderAlsoAfterNo)
{
    struct Case {
        const char* button;
        const char* file;
        std::wstring dialog;
    };
    for (const Case& c : {Case{"Dodadar/Save", "a.oqmo", L"save_file_dialog: Save Objects..."},
                          Case{"Dodadar/ExportCSV", "a.csv", L"save_file_dialog: " + text("Dodadar/ExportCSV") + L"..."}}) {
        const fs::path file = folder / c.file;
        helper::write_file(file.wstring(), "old");
        // Set back in each round, or the folder remembered by the Save round would already satisfy
        // the check in the CSV round.
        setLastDirectory(L"/nowhere/before");
        view->messageBoxes.clear();

        answer(file);
        // No comes first, while the file still holds "old": the content must survive, yet the
        // folder is remembered because a file was chosen in the dialog.
        view->answerYesNo(false);
        button(c.button)->click();
        EXPECT_EQ(context->dialogs().back(), c.dialog);
        ASSERT_EQ(view->messageBoxes.size(), 1u) << c.file;
        EXPECT_EQ(view->messageBoxes[0].title, L"Warning");
        EXPECT_EQ(view->messageBoxes[0].text,
                  L"'" + fs::path(c.file).wstring() + L"' already exists.Do you want to replace it?");
        EXPECT_EQ(read(file), "old") << c.file;
        EXPECT_EQ(lastDirectory(), folder.wstring()) << c.file;

        answer(file);
        view->answerYesNo(true);
        button(c.button)->click();
        EXPECT_NE(read(file), "old") << c.file;
        // The button is compared as a std::string, by content and not by pointer. An empty or
        // missing file fails here, although it would pass the check above.
        EXPECT_NE(read(file).find(c.button == std::string("Dodadar/Save") ? "\"objects\"" : "2.000000"),
                  std::string::npos)
            << read(file);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(MeasureFileDialogs, ANameWithoutExtensionGetsTheObjectsExtensionUnasked)
{
    // Neither plain nor plain.oqmo exists yet, so there is nothing to replace and no question may
    // appear.
    answer(folder / "plain");
    button("Dodadar/Save")->click();
    EXPECT_TRUE(fs::exists(folder / "plain.oqmo"));
    EXPECT_FALSE(fs::exists(folder / "plain"));
    EXPECT_TRUE(view->messageBoxes.empty());
}

TEST_F(MeasureFileDialogs, ALoadIsUndoneInOneStepAndKeepsTheRememberedFolder)
{
    auto ws = workspace(v);
    answer(folder / "one.oqmo");
    button("Dodadar/Save")->click();
    drawLine({100, 200}, {300, 200});
    ASSERT_EQ(ws->objects().size(), 2u);
    // The save above has moved the remembered folder to the objects folder; without this reset a
    // load that remembers its folder would go unnoticed.
    setLastDirectory(L"/nowhere/before");

    answer(folder / "one.oqmo");
    button("Dodadar/Load")->click();
    EXPECT_EQ(context->dialogs().back(), L"open_file_dialog: " + text("Dodadar/LoadObjects"));
    // The load replaces the objects instead of adding to them: two lines become the one in the
    // file, and a single undo brings back both.
    EXPECT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(lastDirectory(), L"/nowhere/before");
    quickAccess("Dodadar/Undo")->click();
    EXPECT_EQ(ws->objects().size(), 2u);

    // While a calibration runs no dialog opens at all.
    const size_t shown = context->dialogs().size();
    measure->startCalibration(ws, 640, 480);
    answer(folder / "one.oqmo");
    button("Dodadar/Load")->click();
    EXPECT_EQ(context->dialogs().size(), shown);
    // The two lines plus the one the calibration puts into the workspace; a load would have
    // replaced them.
    EXPECT_EQ(ws->objects().size(), 3u);
    measure->cancelCalibration();
    EXPECT_TRUE(errors().empty());
}

TEST_F(MeasureFileDialogs, FailedWritesAndPartlyReadFilesAreShown)
{
    auto ws = workspace(v);
    // The folder "missing" is never created, so both writes fail when the file is to be opened.
    answer(folder / "missing" / "x.oqmo");
    button("Dodadar/Save")->click();
    answer(folder / "missing" / "x.csv");
    button("Dodadar/ExportCSV")->click();

    // A file with one readable line and one element of no known kind.
    answer(folder / "two.oqmo");
    button("Dodadar/Save")->click();
    auto root = nlohmann::json::parse(read(folder / "two.oqmo"));
    root["objects"].push_back({{"type", 99}});
    helper::write_file((folder / "two.oqmo").wstring(), root.dump());
    // Makes two objects before the load, so that a count of one afterwards comes from the file and
    // not from a load that did nothing.
    drawLine({100, 200}, {300, 200});
    answer(folder / "two.oqmo");
    button("Dodadar/Load")->click();
    EXPECT_EQ(ws->objects().size(), 1u); // what could be read

    const auto shown = errors();
    ASSERT_EQ(shown.size(), 3u);
    // The objects file's box names the file and the system's reason, as the image's does.
    const std::wstring texts[] = {fmt::format(fmt::runtime(text("Dodadar/SaveObjectsFailed")),
                                              (folder / "missing" / "x.oqmo").wstring(), L"No such file or directory"),
                                  text("Dodadar/ExportCSVFailed"), text("Dodadar/LoadObjectsFailed")};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].title, text("Messages/ErrorMessageTitle"));
        EXPECT_EQ(shown[i].text, texts[i]);
    }
    // The comparison above builds its expected text from the same pattern and would also hold if
    // that pattern had lost a placeholder; these two checks make sure that path and reason really
    // appear.
    EXPECT_NE(shown[0].text.find((folder / "missing" / "x.oqmo").wstring()), std::wstring::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find(L"No such file or directory"), std::wstring::npos) << shown[0].text;
}

// Saved over an older objects file on a full disk: the box names the file and the reason, and
// the older file stays as it was.
TEST_F(MeasureFileDialogs, AnObjectsFileOnAFullDiskNamesTheFileAndTheReasonAndKeepsTheOldOne)
{
    const fs::path file = folder / "Messung 1.oqmo";
    helper::write_file(file.wstring(), "old");
    // Set only after the old file has been written, since the condition matches that file's name
    // too, and taken off right after the click so that later writes succeed again.
    helper::test_seams::set_write_fault([](const fs::path& target) { return target.extension() == ".oqmo"; });
    answer(file);
    view->answerYesNo(true);
    button("Dodadar/Save")->click();
    helper::test_seams::set_write_fault(nullptr);

    const auto shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              fmt::format(fmt::runtime(text("Dodadar/SaveObjectsFailed")), file.wstring(), L"No space left on device"));
    EXPECT_NE(shown[0].text.find(file.wstring()), std::wstring::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find(L"No space left on device"), std::wstring::npos) << shown[0].text;
    EXPECT_EQ(read(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary file
}

TEST_F(MeasureFileDialogs, ACancelledDialogChangesNothing)
{
    for (const char* key : {"Dodadar/Save", "Dodadar/ExportCSV", "Dodadar/Load"}) {
        // An empty optional stands for a cancelled dialog. The count of three below shows that
        // each button did open its dialog, so the unchanged state is due to the cancelling.
        context->queueDialogAnswer(std::nullopt);
        button(key)->click();
    }
    EXPECT_EQ(context->dialogs().size(), 3u);
    EXPECT_EQ(lastDirectory(), L"/nowhere/before");
    EXPECT_EQ(workspace(v)->objects().size(), 1u);
    EXPECT_TRUE(view->messageBoxes.empty());
}

// A name whose state cannot be read (here too long for the file system) counts as existing.
TEST_F(MeasureFileDialogs, APathThatCannotBeCheckedIsAskedAbout)
{
    // 305 characters with the extension, above the 255 bytes that common Linux file systems allow
    // for a name. With No as the answer no write follows, so the question stays the only box.
    const fs::path file = folder / (std::string(300, 'x') + ".oqmo");
    answer(file);
    view->answerYesNo(false);
    button("Dodadar/Save")->click();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_TRUE(view->messageBoxes[0].question);
    EXPECT_EQ(view->messageBoxes[0].title, L"Warning");
}
