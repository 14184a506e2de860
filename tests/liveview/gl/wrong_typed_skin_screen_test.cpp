// The OpenGL live view made with a skin whose values are of the wrong type, read back from the X
// server: those values keep their defaults, the view shows the picture rather than staying black,
// and the log names the skin file and each entry.

#include "live_view_gl_support.h"
#include "screen_reader.h"

#include "gx/controls/label.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using cvn_imagesource::image_type;
using liveviewtest::TestFrame;

class WrongTypedSkinOnScreen : public liveviewgltest::LiveViewGl {
protected:
    static void SetUpTestSuite()
    {
        screentest::ownDisplayBeforeTheApplication();
        LiveViewGl::SetUpTestSuite();
    }
    ~WrongTypedSkinOnScreen() override { set_resource_directory(L""); }
};

// Left half green, right half magenta (the same in either byte order).
TestFrame greenMagenta(int32_t width, int32_t height)
{
    TestFrame frame(image_type::RGB32, width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame.storedRow(y));
        for (int32_t x = 0; x < width; ++x)
            row[x] = x < width / 2 ? 0xFF00C800u : 0xFFC800C8u;
    }
    return frame;
}

bool near(QRgb got, int r, int g, int b)
{
    return std::abs(qRed(got) - r) <= 8 && std::abs(qGreen(got) - g) <= 8 && std::abs(qBlue(got) - b) <= 8;
}

TEST_F(WrongTypedSkinOnScreen, TheViewShowsThePictureAndTheLogNamesTheEntries)
{
    testsupport::TempDir data;
    fs::copy(testsupport::bin_directory() / "data", data.path(), fs::copy_options::recursive);
    const fs::path skin = data / "windows10.json";
    // The shipped skin with three of its values of the wrong type.
    nlohmann::json values = nlohmann::json::parse(testsupport::read_file_bytes(skin));
    values["colors"]["selected"] = 7;
    values["styles"]["label"]["padding"] = "4";
    values["styles"]["label"]["states"] = nlohmann::json::array({1});
    testsupport::write_file_bytes(skin, values.dump(2));
    set_resource_directory(helper::from_path(data.path()));

    testsupport::LogCapture log;
    showView(320, 240);
    const TestFrame frame = greenMagenta(320, 240);
    handIn(frame);
    controller->showMessage(L"a message");
    const auto showsPicture = [&] {
        const QImage shot = screentest::grabScreen();
        return near(screentest::pixelOf(shot, *view, {40.5f, 200.5f}), 0, 200, 0) &&
               near(screentest::pixelOf(shot, *view, {280.5f, 200.5f}), 200, 0, 200);
    };
    view->update();
    (void)QTest::qWaitFor(showsPicture, 60000);
    const QImage shot = screentest::grabScreen();
    // DODADAR_SHOT=file.png keeps the screen for a look.
    if (const char* keep = std::getenv("DODADAR_SHOT"))
        shot.save(keep);
    ASSERT_TRUE(view->isInitialised());
    EXPECT_TRUE(showsPicture());
    // The message drawn over the picture in the skin's label colours that are of their type: most
    // of its box is the skin's background.
    const auto& message = *controller->messageLabel();
    int background = 0;
    int all = 0;
    for (int32_t y = message.position().y; y < message.position().y + message.size().y; ++y) {
        for (int32_t x = message.position().x; x < message.position().x + message.size().x; ++x, ++all)
            background += near(screentest::pixelOf(shot, *view, {float(x) + 0.5f, float(y) + 0.5f}), 0x25, 0x25, 0x26);
    }
    EXPECT_GT(all, 100);
    EXPECT_GT(background, all / 2) << background << " of " << all;
    for (const char* entry :
         {"the colour 'selected'", "\"padding\" of the style 'label'", "\"states\" of the style 'label'"})
        EXPECT_TRUE(log.contains("The skin file '" + skin.string() + "': " + entry))
            << entry << ": " << testing::PrintToString(log.texts());
}

} // namespace
