// The histogram dock: its settings rows and their events, the channel choices by device kind,
// the picture area's height, the picture box's background and repaint requests from other
// threads.

#include "ui/panels/docks/qt_histogram_settings_view.h"

#include "gx/graphics.h"
#include "model/histogram.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/qt_category_button.h"

#include "docks_test_support.h"
#include "ui/panels/panels_test_support.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QFrame>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace app::QtView;
using Lines = std::vector<std::wstring>;

namespace {

// The order counts as well as the content, because the tests compare this list with items() as a
// whole vector.
const Lines AllChannels = {L"RGB", L"R", L"G", L"B", L"Grayscale"};

// The handlers of all three rows append to the one events list, so a test can check the order of
// events across rows as well as their texts, and an empty list means that none of the three was
// raised.
class HistogramDockTest : public panelstest::QtTest {
protected:
    HistogramDockTest()
    {
        dock.show_zeros_changed += [this](app::IViewBase* sender, bool on) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&dock));
            events.push_back(on ? L"zeros true" : L"zeros false");
        };
        dock.display_mode_changed += [this](app::IViewBase*, std::wstring mode) { events.push_back(L"mode " + mode); };
        dock.channels_changed += [this](app::IViewBase*, std::wstring channels) {
            events.push_back(L"channels " + channels);
        };
    }

    // Declared before dock because members are constructed in that order: the English texts are
    // then in force when the dock builds its title and rows, which the tests compare literally.
    dockstest::ScopedLanguage english_{L"en-US"};
    QtHistogramSettingsView dock;
    Lines events;
};

TEST_F(HistogramDockTest, StartsWithLogarithmicRgbAndNoZeros)
{
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Histogram"));
    const auto pages = dock.accordion()->pages();
    // An ASSERT, since the lines below index both pages and must not run on a shorter list.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->name(), L"Settings");
    EXPECT_EQ(pages[1]->name(), L"Display");
    EXPECT_TRUE(pages[0]->isExpanded());
    EXPECT_TRUE(pages[1]->isExpanded());
    EXPECT_FALSE(dock.showZerosRow()->value());
    EXPECT_EQ(dock.displayModeRow()->items(), (Lines{L"Linear", L"Logarithmic"}));
    EXPECT_EQ(dock.displayModeRow()->selectedText(), L"Logarithmic");
    EXPECT_EQ(dock.channelsRow()->items(), AllChannels);
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"RGB");
    EXPECT_EQ(dockstest::labelOf(dock.showZerosRow()), L"Show zeros");
    EXPECT_EQ(dock.minimumWidth(), 365);
    EXPECT_EQ(dock.allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
}

TEST_F(HistogramDockTest, RowsRaiseTheirEventsButSetSelectionDoesNot)
{
    // Each call moves its row away from the start value (false, Logarithmic, RGB), so each is a
    // real change and adds one line to events.
    dock.showZerosRow()->setValue(true);
    dock.displayModeRow()->selectItem(L"Linear");
    dock.channelsRow()->selectItem(L"B");
    EXPECT_EQ(events, (Lines{L"zeros true", L"mode Linear", L"channels B"}));
    events.clear();

    // All three values differ from those just set (true, Linear, B), so the empty events list at
    // the end shows that setSelection is silent even when the rows really move.
    dock.setSelection(false, L"Logarithmic", L"Grayscale");
    EXPECT_FALSE(dock.showZerosRow()->value());
    EXPECT_EQ(dock.displayModeRow()->selectedText(), L"Logarithmic");
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"Grayscale");
    // Texts that are not among a row's items leave its selection where it was, while the flag
    // passed in the same call still takes effect.
    dock.setSelection(true, L"Cubic", L"Infrared");
    EXPECT_TRUE(dock.showZerosRow()->value());
    EXPECT_EQ(dock.displayModeRow()->selectedText(), L"Logarithmic");
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"Grayscale");
    EXPECT_TRUE(events.empty());
}

// A refill is no choice of the user's: it raises no channels_changed, which would write the text
// that remains into whichever device is selected.
TEST_F(HistogramDockTest, ChannelChoicesFollowTheDeviceKindAndKeepGrayscaleWithoutAnEvent)
{
    dock.setSettings(true, true);
    EXPECT_EQ(dock.channelsRow()->items(), AllChannels);

    // RGB is not in the one-item list, so the selection has to move to Grayscale, still without an
    // event.
    dock.setSettings(false, true);
    EXPECT_EQ(dock.channelsRow()->items(), Lines{L"Grayscale"});
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"Grayscale");

    // Only a change of either flag counts.
    dock.setSettings(false, true);
    EXPECT_EQ(dock.channelsRow()->items(), Lines{L"Grayscale"});

    // Grayscale is also an item of the full list, so it stays selected; the refill does not go
    // back to RGB.
    dock.setSettings(true, true);
    EXPECT_EQ(dock.channelsRow()->items(), AllChannels);
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"Grayscale");
    EXPECT_TRUE(events.empty());

    // The second flag takes part in the change test only.
    dock.channelsRow()->selectItem(L"R");
    // Going from (true, true) to (true, false) passes the change test, yet the first flag alone
    // picks the items, so the list is the same and R survives the refill.
    dock.setSettings(true, false);
    EXPECT_EQ(dock.channelsRow()->items(), AllChannels);
    EXPECT_EQ(dock.channelsRow()->selectedText(), L"R");
    EXPECT_EQ(events, Lines{L"channels R"});

    // The rows raise their events again after a refill.
    dock.setSettings(false, false);
    // The two refills leave Grayscale selected, so choosing B next is a real change and adds
    // exactly one line.
    dock.setSettings(true, false);
    dock.channelsRow()->selectItem(L"B");
    EXPECT_EQ(events, (Lines{L"channels R", L"channels B"}));
}

TEST_F(HistogramDockTest, PictureAreaTakesWhatTheSettingsLeaveButNeverLessThan192)
{
    dock.show();
    dock.resize(400, 900);
    processEvents();
    const int header = dock.settingsPage()->button()->height();
    const int settings = dock.settingsGrid()->height();
    // With a header of 30 and settings of 100, for example, this gives 900 - (60 + 32) - 100 =
    // 708.
    const int expanded = 900 - (2 * header + 32) - settings;
    // If the remainder were not above the minimum, the minimum would decide the height and the
    // sums below would not hold.
    ASSERT_GT(expanded, QtHistogramSettingsView::MinimumPictureHeight);
    EXPECT_EQ(dock.pictureFrame()->height(), expanded);
    EXPECT_EQ(dock.pictureFrame()->width(), 396);

    // Collapsing the settings gives their height to the picture.
    QTest::mousePress(dock.settingsPage()->button(), Qt::LeftButton);
    QTest::mouseRelease(dock.settingsPage()->button(), Qt::LeftButton);
    ASSERT_FALSE(dock.settingsPage()->isExpanded());
    EXPECT_EQ(dock.pictureFrame()->height(), expanded + settings);

    // The requested height of 150 is already below the picture's minimum of 192, so the picture
    // must stop at the minimum instead of following the dock.
    dock.resize(400, 150);
    processEvents();
    EXPECT_EQ(dock.pictureFrame()->height(), QtHistogramSettingsView::MinimumPictureHeight);
    EXPECT_EQ(dock.pictureFrame()->minimumHeight(), QtHistogramSettingsView::MinimumPictureHeight);
}

TEST_F(HistogramDockTest, EveryPaintStartsFromTheBackgroundAndHandsOnTheBoxSize)
{
    dock.show();
    dock.resize(400, 900);
    processEvents();
    // Nobody answers draw.
    const QImage empty = dock.pictureBox()->grab().toImage();
    ASSERT_FALSE(empty.isNull());
    for (const QPoint p : {QPoint(0, 0), QPoint(empty.width() - 1, empty.height() - 1),
                           QPoint(empty.width() / 2, empty.height() / 2)})
        EXPECT_EQ(empty.pixelColor(p), QColor(45, 45, 48)) << p.x() << "," << p.y();

    // Zero is no size the visible box has, so the comparisons below fail if the handler is not
    // called.
    int width = 0, height = 0;
    dock.draw += [&](app::IViewBase*, cvngx::Graphics& graphics, int w, int h) {
        width = w;
        height = h;
        graphics.setColor(200.0f, 0.0f, 0.0f);
        // The square covers pixels 0 to 9 in both directions: (5, 5) lies inside it and (20, 20)
        // outside, where the background must still show.
        graphics.fillRect(0, 0, 10, 10);
    };
    const QImage drawn = dock.pictureBox()->grab().toImage();
    EXPECT_EQ(width, dock.pictureBox()->width());
    EXPECT_EQ(height, dock.pictureBox()->height());
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(200, 0, 0));
    EXPECT_EQ(drawn.pixelColor(20, 20), QColor(45, 45, 48));
}

TEST_F(HistogramDockTest, RepaintFromAnotherThreadOnlyPostsOneUpdateAtATime)
{
    dock.show();
    dock.resize(400, 900);
    processEvents();
    std::atomic<int> paints{0};
    dock.draw += [&](app::IViewBase*, cvngx::Graphics&, int, int) { ++paints; };
    // Paints still pending from show and resize are let through before the count is reset, so that
    // they are not taken for answers to the thread's requests.
    processEvents();
    paints = 0;

    constexpr int Requests = 2000;
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < Requests; ++i)
            dock.repaint();
        done = true;
    });
    // Events are processed here while the thread is still asking, so paints and new requests
    // overlap.
    while (!done)
        processEvents();
    // After the join no further request can come, so the passes below meet the last one.
    frames.join();
    processEvents();
    // The first pass may run a posted update that merely schedules a paint; the second delivers
    // that paint.
    processEvents();
    // The exact number depends on thread timing, so only the bounds are checked: at least one
    // paint shows that requests arrive, fewer than 2000 that they are merged.
    EXPECT_GE(paints.load(), 1);
    EXPECT_LT(paints.load(), Requests);
}

TEST_F(HistogramDockTest, RequestsOfABoxThatIsGoneReachNothing)
{
    // Held by a raw pointer so that the test can choose the moment of deletion, between two
    // requests.
    auto* box = new QtPictureBox();
    int paints = 0;
    box->setPaintHandler([&](cvngx::Graphics&) { ++paints; });
    box->show();
    processEvents();
    paints = 0;
    // Fetched while the box lives and held separately, so it can still be called after the box is
    // deleted.
    const auto request = box->repaintRequest();
    request->request(); // posted, then the box goes before it runs
    delete box;
    request->request();
    processEvents();
    EXPECT_EQ(paints, 0);
}

// (What one paint costs is bench/tick_work.cpp's matter.)
TEST_F(HistogramDockTest, APaintDrawsTheHistogramOverTheBackground)
{
    // A colour frame with every level of every channel, so the strips are full.
    const int width = 640, height = 480;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // The conversion to uint8_t wraps modulo 256: x = 100, y = 0 gives 700, stored as 188.
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(x * 3 + y * 5);
            p[2] = uint8_t(x + y * 11);
            p[3] = 255;
        }
    }
    // The descriptor points into pixels, with rows of 640 * 4 = 2560 bytes, so the vector must
    // outlive the use of frame.
    const cvn_imagesource::image_descriptor frame{cvn_imagesource::RGB32, width, height, width * 4, false,
                                                  pixels.data()};
    app::Histogram histogram;
    histogram.setDisplayMode(L"Logarithmic");
    histogram.setShowZeros(true);
    histogram.update(frame);
    histogram.fetch();

    // The main controller's answer to draw.
    dock.draw += [&](app::IViewBase*, cvngx::Graphics& graphics, int w, int h) {
        // For the box height of 480 set below, the last argument is 480 / 3 - 13 = 147.
        histogram.draw(graphics, 0, 5, w, h / 3 - 13);
    };
    QtPictureBox* box = dock.pictureBox();
    box->setFixedSize(365, 480);
    QImage target(365, 480, QImage::Format_ARGB32_Premultiplied);
    // render paints straight into the image and raises draw on the way, so this test needs neither
    // show nor an event pass.
    box->render(&target);
    // Something of the histogram was drawn over the background.
    EXPECT_NE(target.pixelColor(182, 480 / 3 - 20), QColor(45, 45, 48));
}

} // namespace
