/*
 * Checks the application context that the whole process shares: installing it, nesting scopes,
 * asking for it from other threads, and the test implementation that stands in for it. The tests
 * install contexts through a scope object or directly, then ask through the free functions in the
 * application namespace. Because that slot is shared, a test has to leave it empty for the next
 * one.
 */
#include "gx_test_support.h"

#include "gx/graphics.h"
#include "gx/pixmap.h"

#include "helper/application_context.h"
#include "helper/product.h"
#include "imagetypes/image_types.h"
#include "support/test_application_context.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::ScopedApplicationContext;
using testsupport::TestApplicationContext;

namespace {

class ApplicationContext : public gxtest::QtTest {};

} // namespace

TEST_F(ApplicationContext, EmptyUntilInstalledAndPutBack)
{
    // Holds only while no earlier test in the same process has left a context installed.
    ASSERT_EQ(application::get_application_context(), nullptr);
    // Callers without a context count high-DPI scaling as on.
    EXPECT_TRUE(application::high_dpi_scaling());
    {
        auto first = std::make_shared<TestApplicationContext>();
        ScopedApplicationContext installed(first);
        EXPECT_EQ(application::get_application_context(), first);
        EXPECT_EQ(application::get_application_context(), application::get_application_context());

        auto second = std::make_shared<TestApplicationContext>();
        // Off differs from the answer given without a context, so the check below proves that the
        // installed context is asked.
        second->setHighDpiScaling(false);
        {
            ScopedApplicationContext nested(second);
            EXPECT_EQ(application::get_application_context(), second);
            EXPECT_FALSE(application::high_dpi_scaling());
        }
        EXPECT_EQ(application::get_application_context(), first);
        // Installing returns the context that was there before. Putting the same one in again
        // changes nothing, so the scope's end still leads back to null.
        EXPECT_EQ(application::install_application_context(first), first);
    }
    EXPECT_EQ(application::get_application_context(), nullptr);
}

TEST_F(ApplicationContext, AnyThreadMayAsk)
{
    auto context = std::make_shared<TestApplicationContext>();
    std::vector<std::thread> readers;
    // How many reads meet a context depends on thread scheduling, so no count is expected.
    std::atomic<int> seen{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n)
                if (application::get_application_context())
                    ++seen;
        });
    // Each round ends with null, so the slot is empty after the last one however the readers
    // interleave. The local pointer keeps the context alive until they are joined.
    for (int n = 0; n < 200; ++n) {
        application::install_application_context(context);
        application::install_application_context(nullptr);
    }
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(application::get_application_context(), nullptr);
}

TEST_F(ApplicationContext, TestImplementationDrawsIntoTheCallersPixels)
{
    auto test = std::make_shared<TestApplicationContext>();
    ScopedApplicationContext installed(test);
    auto context = application::get_application_context();
    context->set_name(helper::product_version_string());
    EXPECT_EQ(test->name(), helper::product_version_string());

    std::vector<uint32_t> pixels(8 * 4, 0);
    cvn_imagesource::image_descriptor frame;
    frame.type = cvn_imagesource::RGB32;
    frame.width = 8;
    frame.height = 4;
    // Bytes per row: 8 pixels of 4 bytes. The frame only points into the vector, which must
    // outlive the drawing.
    frame.stride = 32;
    frame.data = reinterpret_cast<uint8_t*>(pixels.data());
    auto g = context->create_graphics(frame, true);
    g->setColor(0xFF112233u);
    g->fillRect(0, 0, 8, 4);
    // Index 9 is row 1, column 1 (1 * 8 + 1), so the fill must have got past the first row.
    EXPECT_EQ(pixels[9], 0xFF112233u);
    EXPECT_EQ(test->graphicsCreated(), 1);

    frame.type = cvn_imagesource::UNKNOWN;
    try {
        context->create_graphics(frame, true);
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "type 0 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown image_type.");
    }

    auto buffer = context->create_pixel_buffer(4, 2, 16, cvngx::PixelFormat_RGB32);
    EXPECT_EQ(buffer->size(), (cvngx::Vec2<float>{4, 2}));
    EXPECT_NE(buffer->lock(), nullptr);
}

TEST_F(ApplicationContext, TestImplementationAnswersDialogsFromItsScript)
{
    auto test = std::make_shared<TestApplicationContext>();
    // Each dialog takes the next answer in order: the save gets the path, the open gets nullopt,
    // and the two text inputs get the empty string and "name".
    test->queueDialogAnswer(L"/pictures/shot.png");
    test->queueDialogAnswer(std::nullopt);
    test->queueDialogAnswer(L"");
    test->queueDialogAnswer(L"name");

    std::wstring path = L"old", folder = L"start";
    EXPECT_TRUE(test->save_image_dialog(L"Save", path, folder));
    EXPECT_EQ(path, L"/pictures/shot.png");
    // The folder comes from the answer's parent, replacing "start".
    EXPECT_EQ(folder, L"/pictures");
    EXPECT_FALSE(test->open_file_dialog(L"Open", L"Images", {{L"PNG", L".png"}}, path, folder));
    EXPECT_EQ(path, L"/pictures/shot.png");
    std::wstring text = L"kept";
    // An empty answer counts as a refusal and leaves the caller's text alone.
    EXPECT_FALSE(test->text_input_dialog(L"Title", L"Label", text));
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(test->text_input_dialog(L"Title", L"Label", text));
    EXPECT_EQ(text, L"name");
    std::wstring directory = L"x";
    // All four answers are used up by now. The dialog returns false and also clears the directory
    // from "x".
    EXPECT_FALSE(test->open_directory_dialog(L"/start", directory));
    EXPECT_EQ(directory, L"");
    // Refused dialogs are logged too, so five calls give five entries.
    EXPECT_EQ(test->dialogs(), (std::vector<std::wstring>{L"save_image_dialog: Save", L"open_file_dialog: Open",
                                                           L"text_input_dialog: Title", L"text_input_dialog: Title",
                                                           L"open_directory_dialog: /start"}));

    test->open_local_file(L"/doc/help.html");
    // Only records the code, so the test runs on.
    test->exit(-1);
    EXPECT_TRUE(test->load_pixmap(L"icon.png").isNull());
    EXPECT_EQ(test->openedFiles(), std::vector<std::wstring>{L"/doc/help.html"});
    EXPECT_EQ(test->exitCodes(), std::vector<int>{-1});
    EXPECT_EQ(test->pixmapRequests(), std::vector<std::wstring>{L"icon.png"});
}
