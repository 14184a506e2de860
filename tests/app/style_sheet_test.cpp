// The style sheet as start-up reads it: a text that cannot be the program's style (empty, not
// text, cut off) gives Qt's own style, and the log says which file and why; Qt itself would drop
// such a sheet whole and say so only on the console.
#include "app/qt_context.h"
#include "helper/directories.h"
#include "helper/utf8.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> qtWarnings;

void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    qtWarnings.push_back(text.toStdString());
}

// Whether Qt parses the text as the application's style sheet (it says so on polishing).
bool qtParses(const std::string& text)
{
    const QString before = qApp->styleSheet();
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    qApp->setStyleSheet(QString::fromUtf8(text.data(), int(text.size())));
    {
        QLabel label;
        label.ensurePolished();
    }
    qInstallMessageHandler(previous);
    qApp->setStyleSheet(before);
    for (const std::string& warning : qtWarnings) {
        if (warning.find("Could not parse") != std::string::npos)
            return false;
    }
    return true;
}

TEST(StyleSheet, ASheetThatCannotBeUsedIsLoggedWithItsFile)
{
    uitest::ensureApplication();
    const std::string shipped =
        testsupport::read_file_bytes(helper::to_path(get_resource_directory()) / "dark-theme.txt");
    ASSERT_GT(shipped.size(), 200u);
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
        bool qtRejects; // Qt drops it as well (an empty sheet it takes as no sheet)
    } cases[] = {
        {"empty", "", "it is empty", false},
        {"only a comment", "/* nothing here */\n", "it is empty", false},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "it is not UTF-8 text", true},
        {"words", "this is no style sheet", "it holds no rule", true},
        {"cut off in a block", shipped.substr(0, shipped.find('{', shipped.size() / 2) + 10),
         "it is cut off: a block is not closed", true},
        {"cut off in a comment", "QWidget { color: red; }\n/* the rest", "it is cut off inside a comment", false},
        {"cut off in a quoted text", "QLabel { qproperty-text: \"cut", "a quoted text in it is not closed", true},
        {"a stray brace", "QWidget { color: red; } }", "it closes a block it never opened", true},
    };
    testsupport::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "dark-theme.txt";
        testsupport::write_file_bytes(file, c.text);
        testsupport::LogCapture log;
        EXPECT_TRUE(application::load_style_sheet(file.string()).isEmpty());
        EXPECT_TRUE(log.contains("The style sheet '" + file.string() + "' cannot be used: " + c.reason))
            << testing::PrintToString(log.texts());
        if (c.qtRejects) {
            EXPECT_FALSE(qtParses(c.text));
        }
    }

    // The shipped sheet is used, without a word.
    testsupport::LogCapture log;
    const fs::path file = helper::to_path(get_resource_directory()) / "dark-theme.txt";
    EXPECT_FALSE(application::load_style_sheet(file.string()).isEmpty());
    EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
    EXPECT_TRUE(qtParses(shipped));
}

} // namespace
