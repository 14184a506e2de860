// The application context on Qt: the file dialogs' filter and name rules, the dialogs as the
// context drives them (answered by the test), pictures, the style sheet and off-screen graphics.
#include "app/dialog_filters.h"
#include "app/qt_context.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {

using application::FileDialogAnswer;
using application::FileDialogRequest;
using application::FileFilter;

// Checks the file dialog rules first as plain functions, then through a context whose dialogs
// never open. The fixture gives the context a runner that records what was asked and hands back an
// answer held in a field, so a test sets the answer, calls the context, then compares the out
// parameters and the recorded request. The last tests use real files, pixels and process-wide
// state: the resource directory and the installed application context are shared by the whole
// process, so a test that replaces one puts the old value back.
struct FilterCase {
    const wchar_t* combined;
    std::vector<FileFilter> filters;
    std::vector<std::wstring> entries;
    std::wstring selected;
};

TEST(DialogFilters, EntriesAndTheFirstFilterSelected)
{
    // Two filters get a combined entry in front that lists both patterns, a single filter stands
    // alone, and no filters give an empty list with nothing selected. The selected entry is the
    // first filter's own, not the combined one.
    const FilterCase cases[] = {
        {L"Image Files",
         {{L"BMP", L".bmp"}, {L"PNG", L".png"}},
         {L"Image Files (*.bmp *.png)", L"BMP (*.bmp)", L"PNG (*.png)"},
         L"BMP (*.bmp)"},
        {L"Objects", {{L"Objects", L".oqmo"}}, {L"Objects (*.oqmo)"}, L"Objects (*.oqmo)"},
        {L"Nothing", {}, {}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(helper::wide_to_utf8(c.combined));
        const auto list = application::buildFilterList(c.combined, c.filters);
        EXPECT_EQ(list.entries, c.entries);
        EXPECT_EQ(list.selected, c.selected);
    }
    const auto two = application::buildFilterList(L"Image Files", cases[0].filters);
    EXPECT_EQ(two.text(), L"Image Files (*.bmp *.png);; BMP (*.bmp);; PNG (*.png)");
    // The combined entry stands for the first filter's pattern.
    EXPECT_EQ(two.patternOf(L"Image Files (*.bmp *.png)"), L".bmp");
    EXPECT_EQ(two.patternOf(L"PNG (*.png)"), L".png");
    // An entry that is not in the list has no pattern, so the answer is empty rather than a
    // fallback to the first filter.
    EXPECT_EQ(two.patternOf(L"All (*)"), L"");
}

TEST(DialogFilters, SavedNamesGainTheFilterPatternOnlyWithoutAnExtension)
{
    // The extension is looked for only after the last slash. A name that ends in a dot does not
    // get a second one, and an empty name stays empty instead of becoming just ".csv".
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"values", L"values.csv"},
        {L"values.txt", L"values.txt"},
        {L"/home/u/values", L"/home/u/values.csv"},
        {L"photos/a.b/values", L"photos/a.b/values.csv"}, // a dotted folder is no extension
        {L"/home/u/.values", L"/home/u/.values.csv"},   // neither is a leading dot
        {L"values.", L"values.csv"},
        {L"", L""},
    };
    for (const auto& [typed, saved] : cases)
        EXPECT_EQ(application::completeSavedName(typed, L".csv"), saved) << helper::wide_to_utf8(typed);
}

TEST(DialogFilters, ImageNamesTakeTheChosenTypesExtension)
{
    EXPECT_EQ(application::imageFilterEntries(),
              (std::vector<std::wstring>{L"Bitmap (*.bmp)", L"PNG Files (*.png)", L"JPEG Files (*.jpg)", L"All Files (*)"}));
    // Unlike completeSavedName, an extension already typed is replaced: "picture.png" under the
    // JPEG filter becomes "picture.jpg". "All Files (*)" names no type and falls back to .bmp,
    // which is how "shot.jpeg" turns into "shot.bmp".
    const std::vector<std::tuple<std::wstring, std::wstring, std::wstring>> cases = {
        {L"picture", L"PNG Files (*.png)", L"picture.png"},
        {L"picture.png", L"JPEG Files (*.jpg)", L"picture.jpg"},
        {L"shot.jpeg", L"All Files (*)", L"shot.bmp"},
        {L"shot", L"Bitmap (*.bmp)", L"shot.bmp"},
        {L"photos/a.b/shot", L"PNG Files (*.png)", L"photos/a.b/shot.png"},
        {L"photos/a.b/shot.tga", L"PNG Files (*.png)", L"photos/a.b/shot.png"},
    };
    for (const auto& [typed, filter, saved] : cases) {
        SCOPED_TRACE(helper::wide_to_utf8(typed + L" under " + filter));
        EXPECT_EQ(application::withImageExtension(typed, application::imageExtensionOf(filter)), saved);
    }
}

TEST(DialogFilters, DataPathPlaceholders)
{
    EXPECT_EQ(application::replaceDataPath("a url(_DATA_PATH_/x.png) b _DATA_PATH_", "/opt/d/data"),
              "a url(/opt/d/data/x.png) b /opt/d/data");
    // The inserted text is not searched again.
    EXPECT_EQ(application::replaceDataPath("_DATA_PATH_", "_DATA_PATH_x"), "_DATA_PATH_x");
    EXPECT_EQ(application::folderOf(L"/a/b/c.png"), L"/a/b");
    // The root keeps its slash, since cutting "/c.png" at the last slash would leave an empty
    // string, the result reserved for a name without a folder.
    EXPECT_EQ(application::folderOf(L"/c.png"), L"/");
    EXPECT_EQ(application::folderOf(L"c.png"), L"");
}

// A context whose dialogs are answered by the test; every request is kept.
class QtContextTest : public uitest::QtTest {
protected:
    void SetUp() override
    {
        application::DialogRunner runner;
        // The runner's functions capture this and read the answer fields when a dialog is asked
        // for, not here. A test can therefore set an answer after SetUp and change it between two
        // calls.
        runner.file = [this](const FileDialogRequest& request) {
            requests.push_back(request);
            return fileAnswer;
        };
        runner.directory = [this](const QString& start, QFileDialog::Options options) {
            directoryStart = start;
            directoryOptions = options;
            return directoryAnswer;
        };
        runner.textInput = [this](const QString&, const QString&) { return textAnswer; };
        context.set_dialog_runner(runner);
        context.set_main_window(&window);
    }

    // Members are destroyed in reverse order, so the window and the answer fields end before the
    // context that refers to them. No dialog may be run while the context is being destroyed.
    application::qt_context context;
    QWidget window;
    std::vector<FileDialogRequest> requests;
    // Left at its default, this answer has an empty path, which the context takes as a cancelled
    // dialog. Its values are the chosen path, then the chosen filter entry.
    FileDialogAnswer fileAnswer;
    QString directoryAnswer;
    QString directoryStart;
    QFileDialog::Options directoryOptions;
    // Whether the dialog was accepted, then the text typed. Both are needed, because an accepted
    // dialog can still hold no text.
    application::TextInputAnswer textAnswer;
};

TEST_F(QtContextTest, CancelledDialogsChangeNothing)
{
    // Path and folder go in and come out through the same variables. They start with values that
    // no dialog returns, so any write on cancelling would show.
    std::wstring path = L"before";
    std::wstring folder = L"/start";
    const std::vector<FileFilter> filters = {{L"CSV", L".csv"}};
    EXPECT_FALSE(context.open_file_dialog(L"Open", L"All", filters, path, folder));
    EXPECT_FALSE(context.save_file_dialog(L"Save", L"All", filters, path, folder));
    EXPECT_FALSE(context.save_image_dialog(L"Save Image", path, folder));
    EXPECT_EQ(path, L"before");
    EXPECT_EQ(folder, L"/start");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].options, QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(static_cast<int>(requests[0].options), 0x10);
    EXPECT_TRUE(requests[1].save);
    // 0x14 is the 0x10 of the open dialog plus 0x04, QFileDialog::DontConfirmOverwrite: with it Qt
    // does not ask before an existing file is chosen for saving.
    EXPECT_EQ(static_cast<int>(requests[1].options), 0x14);
    EXPECT_EQ(static_cast<int>(requests[2].options), 0x14);
    for (const auto& request : requests) {
        EXPECT_EQ(request.parent, &window);
        EXPECT_EQ(request.directory, QStringLiteral("/start"));
    }
}

TEST_F(QtContextTest, SaveFileDialogCompletesTheName)
{
    const std::vector<FileFilter> filters = {{L"PNG", L".png"}, {L"BMP", L".bmp"}};
    std::wstring path;
    std::wstring folder = L"/start";
    // The dotted folder "a.b" must not count as an extension. The chosen filter is the second one,
    // so .bmp shows that the pattern comes from the answer and not from the preselected PNG entry.
    fileAnswer = {QStringLiteral("/home/u/photos/a.b/shot"), QStringLiteral("BMP (*.bmp)")};
    ASSERT_TRUE(context.save_file_dialog(L"Save", L"Pictures", filters, path, folder));
    EXPECT_EQ(path, L"/home/u/photos/a.b/shot.bmp");
    EXPECT_EQ(folder, L"/home/u/photos/a.b");
    EXPECT_EQ(requests.back().caption, QStringLiteral("Save"));
    EXPECT_EQ(requests.back().filter, QStringLiteral("Pictures (*.png *.bmp);; PNG (*.png);; BMP (*.bmp)"));
    EXPECT_EQ(requests.back().selectedFilter, QStringLiteral("PNG (*.png)"));

    // The combined entry chosen: the first filter's pattern.
    fileAnswer = {QStringLiteral("/home/u/shot"), QStringLiteral("Pictures (*.png *.bmp)")};
    ASSERT_TRUE(context.save_file_dialog(L"Save", L"Pictures", filters, path, folder));
    EXPECT_EQ(path, L"/home/u/shot.png");

    // A typed extension wins over the chosen filter: "shot.tif" is kept although PNG was selected.
    fileAnswer = {QStringLiteral("/home/u/shot.tif"), QStringLiteral("PNG (*.png)")};
    ASSERT_TRUE(context.save_file_dialog(L"Save", L"Pictures", filters, path, folder));
    EXPECT_EQ(path, L"/home/u/shot.tif");
}

TEST_F(QtContextTest, OpenFileDialogTakesTheChosenPath)
{
    std::wstring path;
    std::wstring folder;
    fileAnswer = {QStringLiteral("/data/still ü.png"), QStringLiteral("PNG (*.png)")};
    // With a single filter the combined name "Images" is dropped, so the request holds just the
    // PNG entry.
    ASSERT_TRUE(context.open_file_dialog(L"Import", L"Images", {{L"PNG", L".png"}}, path, folder));
    EXPECT_EQ(path, L"/data/still ü.png");
    EXPECT_EQ(folder, L"/data");
    EXPECT_EQ(requests.back().filter, QStringLiteral("PNG (*.png)"));
}

TEST_F(QtContextTest, SaveImageDialogGivesTheChosenTypesExtension)
{
    std::wstring path;
    std::wstring folder = L"/pictures";
    fileAnswer = {QStringLiteral("/pictures/picture"), QStringLiteral("PNG Files (*.png)")};
    ASSERT_TRUE(context.save_image_dialog(L"Save Image", path, folder));
    EXPECT_EQ(path, L"/pictures/picture.png");
    EXPECT_EQ(requests.back().filter,
              QStringLiteral("Bitmap (*.bmp);; PNG Files (*.png);; JPEG Files (*.jpg);; All Files (*)"));
    // No entry is preselected for images, unlike in save_file_dialog, which names the first
    // filter.
    EXPECT_TRUE(requests.back().selectedFilter.isEmpty());

    // The folder follows the chosen file, from "/pictures" to "/elsewhere", ready to be the start
    // of the next dialog.
    fileAnswer = {QStringLiteral("/elsewhere/shot.jpeg"), QStringLiteral("All Files (*)")};
    ASSERT_TRUE(context.save_image_dialog(L"Save Image", path, folder));
    EXPECT_EQ(path, L"/elsewhere/shot.bmp");
    EXPECT_EQ(folder, L"/elsewhere");
}

TEST_F(QtContextTest, DirectoryAndTextDialogs)
{
    std::wstring directory = L"old";
    EXPECT_FALSE(context.open_directory_dialog(L"/start", directory));
    EXPECT_EQ(directory, L""); // a cancelled directory dialog empties it
    // 0x11 is the non-native flag 0x10 plus 0x01, QFileDialog::ShowDirsOnly.
    EXPECT_EQ(static_cast<int>(directoryOptions), 0x11);
    directoryAnswer = QStringLiteral("/chosen");
    EXPECT_TRUE(context.open_directory_dialog(L"/start", directory));
    EXPECT_EQ(directory, L"/chosen");
    EXPECT_EQ(directoryStart, QStringLiteral("/start"));

    std::wstring text = L"kept";
    // Accepting an empty text counts as no answer, and so does typing a text and then cancelling.
    // Both leave the caller's text alone, where the directory dialog empties its own.
    textAnswer = {true, QString()};
    EXPECT_FALSE(context.text_input_dialog(L"New script", L"Name", text));
    textAnswer = {false, QStringLiteral("typed")};
    EXPECT_FALSE(context.text_input_dialog(L"New script", L"Name", text));
    EXPECT_EQ(text, L"kept");
    textAnswer = {true, QStringLiteral("mine")};
    EXPECT_TRUE(context.text_input_dialog(L"New script", L"Name", text));
    EXPECT_EQ(text, L"mine");
}

TEST_F(QtContextTest, PicturesLoadOnceFromTheDataDirectory)
{
    testsupport::TempDir data;
    const std::wstring before = get_resource_directory();
    set_resource_directory(helper::from_path(data.path()));
    // The failed load is remembered under its name too, so this null picture decides what the
    // second request returns.
    const QPixmap missing = context.load_pixmap(L"late.png");
    EXPECT_TRUE(missing.isNull());
    // Written after the first request: the cache answers, the disk is not read again.
    QPixmap square(4, 4);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(QString::fromStdString((data / "late.png").string())));
    EXPECT_TRUE(context.load_pixmap(L"late.png").isNull());
    // Only plain names of the data directory.
    EXPECT_TRUE(context.load_pixmap(L"../late.png").isNull());
    EXPECT_TRUE(context.load_pixmap(L"").isNull());
    // Put back before the last check, which needs the shipped snap.png and not the temporary
    // folder.
    set_resource_directory(before);

    EXPECT_EQ(context.load_pixmap(L"snap.png").size(), QSize(48, 48));
}

TEST_F(QtContextTest, EveryPictureOfTheWindowLoads)
{
    // A picture that cannot be loaded gives a null pixmap and no error, so a misspelt or absent
    // file would otherwise show up only as an empty icon. The message names the one at fault.
    for (const wchar_t* name :
         {L"new.png", L"closedevice.png", L"Settings.png", L"snap.png", L"save_to_sequence2.png",
          L"sequence_settings2.png", L"timer2.png", L"Zoom100.png", L"rotate_ccw.png", L"rotate_cw.png", L"hflip.png",
          L"vflip.png", L"zoom_in.png", L"zoom_out.png", L"filter.png", L"histogram3.png", L"icon_lang_small.png",
          L"icon_snap_small.png", L"icon_settings_small.png", L"icon_hist_small.png", L"help.png", L"device.png",
          L"stop.png", L"start.png", L"Pixelformat.png", L"VideoFormat.png", L"Framerate.png", L"videonorm.png",
          L"InputChannel.png", L"BinningSkipping.png", L"main_icon.png", L"favicon_16x16.png", L"favicon_32x32.png"})
        EXPECT_FALSE(context.load_pixmap(name).isNull()) << helper::wide_to_utf8(name);
}

TEST_F(QtContextTest, StyleSheetPointsAtTheDataDirectory)
{
    testsupport::TempDir folder;
    const auto sheet = folder / "sheet.txt";
    // The first line ends in a carriage return and line feed, the second in a line feed alone; the
    // loaded text has line feeds only. The temporary stream closes at the end of this statement,
    // so the file is complete before it is read.
    std::ofstream(sheet) << "QWidget { image: url(_DATA_PATH_/a.png); }\r\nQLabel { image: url(_DATA_PATH_/b.png); }\n";
    const QString text = application::load_style_sheet(sheet.string());
    const QString data = QString::fromStdWString(get_resource_directory());
    // An absolute path keeps the sheet's picture addresses independent of the working directory.
    EXPECT_TRUE(std::filesystem::path(data.toStdString()).is_absolute());
    EXPECT_EQ(text, QStringLiteral("QWidget { image: url(%1/a.png); }\nQLabel { image: url(%1/b.png); }\n").arg(data));
    // A missing sheet yields an empty text rather than an exception.
    EXPECT_TRUE(application::load_style_sheet((folder / "missing.txt").string()).isEmpty());

    const QString shipped = application::load_style_sheet(helper::wide_to_utf8(get_resource_directory() + L"/dark-theme.txt"));
    EXPECT_TRUE(shipped.contains(QStringLiteral("#QTitleBar")));
    EXPECT_FALSE(shipped.contains(QStringLiteral("_DATA_PATH_")));
}

TEST_F(QtContextTest, GraphicsDrawIntoTheCallersPixels)
{
    // Eight by four pixels of four bytes each make 128 bytes, and one row of 8 * 4 = 32 bytes is
    // the stride set below.
    std::vector<uint8_t> pixels(8 * 4 * 4, 0);
    cvn_imagesource::image_descriptor image;
    image.type = cvn_imagesource::RGB32;
    image.width = 8;
    image.height = 4;
    image.stride = 32;
    // The descriptor only points at the vector's memory, so the vector must not be resized or
    // destroyed while the graphics draw.
    image.data = pixels.data();
    {
        const auto graphics = context.create_graphics(image, false);
        ASSERT_TRUE(graphics);
        // The colour is written as alpha, red, green, blue: 0xFF204080 is opaque with red 0x20,
        // green 0x40 and blue 0x80. In memory the alpha byte comes last.
        graphics->setColor(0xFF204080u);
        graphics->fillRect(0, 0, 8, 4);
        // Drawing is flushed and the context ended before the pixels are read, so that no pending
        // drawing is missed.
        graphics->flush();
        graphics->context()->end();
    }
    // Bytes red, green, blue, alpha.
    EXPECT_EQ(pixels[0], 0x20);
    EXPECT_EQ(pixels[1], 0x40);
    EXPECT_EQ(pixels[2], 0x80);
    EXPECT_EQ(pixels[3], 0xFF);

    image.type = cvn_imagesource::UNKNOWN;
    // Caught by hand instead of with EXPECT_THROW, because the message is checked as well as the
    // type.
    try {
        context.create_graphics(image, false);
        FAIL() << "no error for an image without a type";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown image_type.");
    }
}

TEST_F(QtContextTest, ContextFacts)
{
    EXPECT_TRUE(context.high_dpi_scaling());
    EXPECT_EQ(context.dpi(), (std::pair<float, float>{96.0f, 96.0f}));
    context.set_name("OQ Dodadar 3.0.0.521");
    EXPECT_EQ(context.name(), "OQ Dodadar 3.0.0.521");

    const auto qt = std::make_shared<application::qt_context>();
    // Installing returns the context that was in place. It is kept here and installed again at the
    // end, so that later tests find what they had.
    const auto previous = application::install_application_context(qt);
    EXPECT_EQ(application::get_qt_context(), qt);
    application::install_application_context(std::make_shared<testsupport::TestApplicationContext>());
    // With a context of another kind installed, get_qt_context answers null, so callers have to
    // check its result.
    EXPECT_EQ(application::get_qt_context(), nullptr);
    application::install_application_context(previous);
}

} // namespace
