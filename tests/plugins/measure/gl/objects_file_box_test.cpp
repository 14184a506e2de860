// Measurement objects saved over an older objects file on a full disk, in the real window under
// a virtual X server: the file dialog, the question before the file is replaced and then the box
// on the screen, which names the file and the system's reason; the older file stays as it was.
// DODADAR_OBJECTS_BOX_SHOT names a file for a screenshot of the box.

#include "measure_program.h"

#include "helper/files.h"
#include "helper/utf8.h"

#include "liveview/gl/screen_reader.h"
#include "screen_program_test.h"
#include "ui_test_support.h"

#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace objects_file_box {

using namespace measure_gl;

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ObjectsFileBox : public uitest::ScreenProgramTest {
protected:
    void TearDown() override
    {
        helper::test_seams::set_write_fault(nullptr);
        uitest::ScreenProgramTest::TearDown();
    }
};

TEST_F(ObjectsFileBox, AFullDiskShowsTheFileAndTheReasonAndKeepsTheOlderFile)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(qRgb(170, 170, 170));
    const fs::path picture = home_.path() / "grey.png";
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    const fs::path file = home_.path() / "Messung 1.oqmo";
    helper::write_file(file.wstring(), "older");

    Program program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    app::QtLiveView* view = program.openPicture(picture);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(program.drawLine(view, {100, 100}, {300, 200}), nullptr);
    uitest::processEvents();
    const QImage before = screentest::grabScreen();
    helper::test_seams::set_write_fault([](const fs::path& target) { return target.extension() == ".oqmo"; });

    // The file dialog, the question (Yes), then the box: each answered as the user would.
    std::vector<std::string> modals;
    QString shown;
    bool onScreen = false;
    std::function<void(QWidget*)> answer = [&](QWidget* modal) {
        modals.push_back(modal->metaObject()->className());
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(QString::fromStdString(file.string()));
            uitest::whenModalShown(answer);
            static_cast<QDialog*>(files)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Yes)) {
            uitest::whenModalShown(answer);
            box->button(QMessageBox::Yes)->click();
        } else if (box) {
            shown = box->text();
            // Once painted and passed to the X server.
            QImage now;
            onScreen = measure_gl::waitFor([&] {
                now = screentest::grabScreen();
                const QRect area = box->frameGeometry().intersected(QRect(QPoint(0, 0), before.size()));
                return !area.isEmpty() && now.copy(area) != before.copy(area);
            });
            if (const char* shot = std::getenv("DODADAR_OBJECTS_BOX_SHOT"))
                now.save(QString::fromLocal8Bit(shot));
            box->accept();
        }
    };
    const auto answered = uitest::whenModalShown(answer);
    program.tabButton("Dodadar/Save", L"test")->click();
    helper::test_seams::set_write_fault(nullptr);

    ASSERT_TRUE(*answered);
    EXPECT_EQ(modals, (std::vector<std::string>{"QFileDialog", "QMessageBox", "QMessageBox"}));
    EXPECT_EQ(shown.toStdWString(),
              fmt::format(fmt::runtime(text("Dodadar/SaveObjectsFailed")), file.wstring(), L"No space left on device"));
    EXPECT_NE(shown.toStdWString().find(file.wstring()), std::wstring::npos) << shown.toStdString();
    EXPECT_NE(shown.toStdWString().find(L"No space left on device"), std::wstring::npos) << shown.toStdString();
    EXPECT_TRUE(onScreen);
    EXPECT_EQ(contents(file), "older");
}

} // namespace objects_file_box
