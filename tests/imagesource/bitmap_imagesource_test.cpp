#include "imagesource/bitmap_imagesource.h"

#include "helper/utf8.h"
#include "support/fixtures.h"

#include <stb_image_write.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using CVN::bitmap_imagesource;
using cvn_imagesource::image_descriptor;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Runs fn on a thread of its own and aborts the test program when it has not finished in time,
// so a deadlock fails loudly instead of hanging the run.
void within(std::chrono::seconds limit, const std::function<void()>& fn)
{
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the operation did not finish within %lld s\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    done.get();
}

// Writes a PNG from rows of `channels` bytes per pixel (1 grey, 3 RGB, 4 RGBA), top row first.
void write_png(const fs::path& path, int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height * channels));
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels), 0);
}

// The start of a PNG file that claims width x height RGB pixels: signature and header chunk, no
// pixel data. Under 40 bytes on disk, whatever it claims.
std::string png_header(uint32_t width, uint32_t height)
{
    const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string chunk = "IHDR" + be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : chunk) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(~crc);
}

// An RGBA picture whose every pixel differs from its neighbours.
std::vector<uint8_t> pattern(int width, int height)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px.insert(px.end(), {uint8_t(x * 7 + 1), uint8_t(y * 11 + 2), uint8_t(x + y * 5 + 3), uint8_t(255 - x)});
    return px;
}

// Counts deliveries and keeps when each started and ended.
struct Recorder {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<clock_type::time_point> begins, ends;
    std::vector<const uint8_t*> data;
    std::vector<std::thread::id> threads;
    std::atomic<int> inside{0};
    int most_inside = 0;

    void install(bitmap_imagesource& source)
    {
        source.image_ready = [this](const image_descriptor& frame) {
            const int now_inside = ++inside;
            std::lock_guard lock(mutex);
            begins.push_back(clock_type::now());
            most_inside = std::max(most_inside, now_inside);
            data.push_back(frame.data);
            threads.push_back(std::this_thread::get_id());
            --inside;
            ends.push_back(clock_type::now());
            arrived.notify_all();
        };
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return begins.size();
    }
    bool wait_for(size_t n, std::chrono::seconds limit = 60s)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return begins.size() >= n; });
    }
};

class BitmapSource : public ::testing::Test {
protected:
    testsupport::TempDir dir{"dodadar-bitmap"};

    std::wstring picture(const std::string& name, int width, int height)
    {
        const fs::path path = dir / name;
        write_png(path, width, height, 4, pattern(width, height));
        return helper::from_path(path);
    }
    std::wstring file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return helper::from_path(dir / name);
    }
    std::wstring fifo(const std::string& name)
    {
        EXPECT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        return helper::from_path(dir / name);
    }
    std::wstring link(const std::string& name, const std::string& target)
    {
        fs::create_symlink(dir / target, dir / name);
        return helper::from_path(dir / name);
    }
};

std::string error_of(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST_F(BitmapSource, OffersOneFormatAndOneFrameRate)
{
    bitmap_imagesource source;
    const std::wstring path = picture("vga.png", 640, 480);
    source.open(path);
    ASSERT_TRUE(source.is_open());
    EXPECT_TRUE(source.is_valid());
    EXPECT_FALSE(source.is_live());
    EXPECT_EQ(source.device_name(), path);
    EXPECT_EQ(source.serial_number(), "");

    // The name says RGB24 although the frames are RGB32: callers store it and hand it back.
    const cvn_imagesource::video_format_info expected{640, 480, 4, cvn_imagesource::RGB32, "RGB24 (640x480)"};
    EXPECT_EQ(source.get_videoformat(), expected);
    EXPECT_EQ(source.get_videoformats(), std::vector{expected});
    EXPECT_NO_THROW(source.set_videoformat("anything at all"));
    EXPECT_EQ(source.get_videoformat(), expected);

    EXPECT_EQ(source.get_framerates(), std::vector{10.0f});
    EXPECT_NO_THROW(source.set_framerate(10.0f));
    EXPECT_EQ(source.get_framerate(), 10.0f);
    EXPECT_EQ(error_of([&] { source.set_framerate(10.5f); }), "not available");
    EXPECT_EQ(source.get_framerate(), 10.0f);

    EXPECT_FALSE(source.has_videonorms());
    EXPECT_TRUE(source.get_videonorms().empty());
    EXPECT_FALSE(source.has_inputchannels());
    EXPECT_TRUE(source.get_inputchannels().empty());
    EXPECT_FALSE(source.has_binning_modes());
    EXPECT_TRUE(source.get_binning_modes().empty());
    EXPECT_EQ(source.get_binning_mode(), (cvn_imagesource::binning_mode{1, 1, 1}));
    source.refresh_properties();
    EXPECT_TRUE(source.property_items.empty());

    // While live the setters refuse, and so does open: the delivery thread reads the picture.
    source.start();
    EXPECT_EQ(error_of([&] { source.set_framerate(10.0f); }), "Not available in live mode");
    EXPECT_EQ(error_of([&] { source.set_videoformat("RGB24 (640x480)"); }), "Videoformat: Option is not available in live mode");
    EXPECT_EQ(error_of([&] { source.open(picture("other.png", 8, 8)); }), "Not available in live mode");
    EXPECT_EQ(source.device_name(), path);
    EXPECT_EQ(source.get_videoformat(), expected);
    source.stop();

    // Not live again: opening another picture replaces the first.
    const std::wstring other = picture("other.png", 8, 8);
    source.open(other);
    EXPECT_EQ(source.get_videoformat().name, "RGB24 (8x8)");
    EXPECT_EQ(source.device_name(), other);
}

TEST_F(BitmapSource, OpenErrorsKeepThePictureThatWasOpen)
{
    const std::wstring good = picture("good.png", 4, 3);
    std::string png_bytes;
    {
        std::ifstream in(helper::to_path(good), std::ios::binary);
        png_bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct row {
        const char* what;
        std::wstring path;
        const char* error;
    };
    const row rows[] = {
        {"missing file", helper::from_path(dir / "missing.png"), "File does not exist."},
        {"empty path", L"", "File does not exist."},
        {"below a file", good + L"/inner.png", "File does not exist."},
        {"directory", helper::from_path(dir.path()), "Failed to open file."},
        {"not an image", file("notes.png", "just some text, no picture\n"), "File does not exist."},
        {"empty file", file("empty.png", ""), "File does not exist."},
        {"truncated PNG", file("cut.png", png_bytes.substr(0, 40)), "File does not exist."},
        // Refused from the header, before decoding would take gigabytes and minutes.
        {"16000 x 16000 PNG", file("huge.png", png_header(16000, 16000)), "Failed to open file."},
        {"one pixel above the cap", file("above.png", png_header(16384, 8193)), "Failed to open file."},
        // At the cap the header passes; this one has no pixel data to decode.
        {"at the cap", file("at.png", png_header(16384, 8192)), "File does not exist."},
        // Pixmaps the image library would read past the end of, or fill from stale memory.
        {"cut-off pixmap", file("cut.ppm", std::string("P6\n2 2\n255\n") + std::string(11, 'x')), "File does not exist."},
        {"cut-off 16-bit greymap", file("cut16.pgm", std::string("P5 2 2 65535 ") + std::string(7, 'x')), "File does not exist."},
        {"header only", file("header.pgm", "P5\n4 4\n255"), "File does not exist."},
        {"side beyond any number", file("wide.pgm", "P5\n99999999999 1\n255\nx"), "File does not exist."},
        {"maximum above 16 bits", file("deep.pgm", "P5\n1 1\n65536\nxx"), "File does not exist."},
        {"pixmap above the cap", file("above.ppm", "P6\n16384 8193\n255\n"), "Failed to open file."},
        // Opening these would wait for a writer, or read for ever.
        {"named pipe", fifo("pipe.png"), "Failed to open file."},
        {"link to a named pipe", link("link.png", "pipe.png"), "Failed to open file."},
        {"device", L"/dev/zero", "Failed to open file."},
    };

    bitmap_imagesource never_opened;
    bitmap_imagesource source;
    source.open(good);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string error;
        within(60s, [&] { error = error_of([&] { source.open(r.path); }); });
        EXPECT_EQ(error, r.error);
        EXPECT_TRUE(source.is_open());
        EXPECT_EQ(source.device_name(), good);
        EXPECT_EQ(source.get_videoformat().name, "RGB24 (4x3)");

        within(60s, [&] { error = error_of([&] { never_opened.open(r.path); }); });
        EXPECT_EQ(error, r.error);
        EXPECT_FALSE(never_opened.is_open());
        EXPECT_EQ(never_opened.device_name(), L"");
    }

    // A failing existence test is a file-system error of "exists", not "missing".
    const std::wstring too_long = helper::from_path(dir / std::string(300, 'n'));
    try {
        source.open(too_long);
        ADD_FAILURE() << "nothing thrown";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), helper::to_path(too_long));
    }
    EXPECT_EQ(source.device_name(), good);

    // The old picture is still what gets delivered.
    Recorder rec;
    rec.install(source);
    source.start();
    EXPECT_TRUE(rec.wait_for(1));
    source.stop();
}

TEST_F(BitmapSource, ClosedSourceRefusesEveryCheckedOperation)
{
    using op = std::function<void(bitmap_imagesource&)>;
    const std::vector<std::pair<const char*, op>> checked = {
        {"close", [](auto& s) { s.close(); }},
        {"start", [](auto& s) { s.start(); }},
        {"stop", [](auto& s) { s.stop(); }},
        {"pause", [](auto& s) { s.pause(); }},
        {"resume", [](auto& s) { s.resume(); }},
        {"get_videoformats", [](auto& s) { s.get_videoformats(); }},
        {"get_videoformat", [](auto& s) { s.get_videoformat(); }},
        {"set_videoformat", [](auto& s) { s.set_videoformat("RGB24 (4x3)"); }},
        {"has_videonorms", [](auto& s) { s.has_videonorms(); }},
        {"get_videonorms", [](auto& s) { s.get_videonorms(); }},
        {"set_videonorm", [](auto& s) { s.set_videonorm("PAL"); }},
        {"get_videonorm", [](auto& s) { s.get_videonorm(); }},
        {"has_inputchannels", [](auto& s) { s.has_inputchannels(); }},
        {"get_inputchannels", [](auto& s) { s.get_inputchannels(); }},
        {"set_inputchannel", [](auto& s) { s.set_inputchannel("1"); }},
        {"get_inputchannel", [](auto& s) { s.get_inputchannel(); }},
        {"set_binning_mode", [](auto& s) { s.set_binning_mode({2, 2, 1}); }},
        {"get_framerates", [](auto& s) { s.get_framerates(); }},
        {"get_framerate", [](auto& s) { s.get_framerate(); }},
        {"set_framerate", [](auto& s) { s.set_framerate(10.0f); }},
    };

    const std::wstring path = picture("p.png", 4, 3);
    bitmap_imagesource never_opened;
    bitmap_imagesource closed;
    closed.open(path);
    closed.pause(); // the flag outlives close
    closed.close();

    for (auto* source : {&never_opened, &closed}) {
        SCOPED_TRACE(source == &closed ? "closed" : "never opened");
        for (const auto& [name, fn] : checked) {
            SCOPED_TRACE(name);
            EXPECT_EQ(error_of([&] { fn(*source); }), "device not valid.");
        }
        // The unchecked queries answer.
        EXPECT_FALSE(source->is_open());
        EXPECT_FALSE(source->is_valid());
        EXPECT_FALSE(source->is_live());
        EXPECT_EQ(source->serial_number(), "");
        EXPECT_FALSE(source->has_binning_modes());
        EXPECT_TRUE(source->get_binning_modes().empty());
        EXPECT_EQ(source->get_binning_mode(), (cvn_imagesource::binning_mode{1, 1, 1}));
        EXPECT_NO_THROW(source->refresh_properties());
    }
    EXPECT_FALSE(never_opened.is_paused());
    EXPECT_EQ(never_opened.device_name(), L"");
    EXPECT_EQ(closed.device_name(), path); // close keeps the path
    EXPECT_TRUE(closed.is_paused());

    // Closed, the source opens again.
    closed.open(path);
    EXPECT_EQ(closed.get_videoformat().width, 4);
}

TEST_F(BitmapSource, DeliversTopDownBlueGreenRedWithAZeroFourthByte)
{
    // Non-ASCII file names go through the UTF-8 path helpers.
    struct row {
        const char* what;
        std::string name;
        int channels;
        std::vector<uint8_t> pixels;   // 3 x 2, top row first, as written
        std::vector<uint8_t> expected; // as delivered
    };
    const row rows[] = {
        {"RGBA with transparency", "farbe_\xC3\xA4\xC3\xB6.png", 4,
            {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, //
                1, 2, 3, 255, 4, 5, 6, 7, 250, 251, 252, 0},
            {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, //
                3, 2, 1, 0, 6, 5, 4, 0, 252, 251, 250, 0}},
        {"grey", "grau.png", 1, {0, 100, 200, 255, 17, 42},
            {0, 0, 0, 0, 100, 100, 100, 0, 200, 200, 200, 0, //
                255, 255, 255, 0, 17, 17, 17, 0, 42, 42, 42, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path path = dir / r.name;
        write_png(path, 3, 2, r.channels, r.pixels);

        bitmap_imagesource source;
        source.open(helper::from_path(path));
        std::mutex m;
        std::vector<image_descriptor> frames;
        std::vector<std::vector<uint8_t>> bytes;
        source.image_ready = [&](const image_descriptor& d) {
            std::lock_guard lock(m);
            frames.push_back(d);
            bytes.emplace_back(d.data, d.data + static_cast<size_t>(d.stride) * d.height);
        };
        source.start();
        within(60s, [&] {
            while (true) {
                {
                    std::lock_guard lock(m);
                    if (frames.size() >= 2)
                        break;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        source.stop();

        std::lock_guard lock(m);
        const image_descriptor& d = frames[0];
        EXPECT_EQ(d.type, cvn_imagesource::RGB32);
        EXPECT_EQ(d.width, 3);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.stride, 12);
        EXPECT_FALSE(d.bottom_up);
        EXPECT_EQ(bytes[0], r.expected);
        // The same buffer each time: a delivery copies nothing.
        EXPECT_EQ(frames[1].data, frames[0].data);
        EXPECT_EQ(bytes[1], r.expected);
    }
}

TEST_F(BitmapSource, ReadsGreymapsAndPixmapsOfEightAndSixteenBits)
{
    struct row {
        const char* what;
        std::string bytes;
        std::vector<uint8_t> expected; // 2 x 1, as delivered
    };
    const row rows[] = {
        {"8-bit greymap", std::string("P5\n2 1\n255\n") + "\x10\xF0", {0x10, 0x10, 0x10, 0, 0xF0, 0xF0, 0xF0, 0}},
        {"comments and blanks", std::string("P5 # made by hand\n 2\t1 # size\n255\n") + "\x01\x02",
            {1, 1, 1, 0, 2, 2, 2, 0}},
        {"8-bit pixmap", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06", {3, 2, 1, 0, 6, 5, 4, 0}},
        // Most significant byte first, scaled to 8 bits.
        {"16-bit pixmap", std::string("P6\n2 1\n65535\n") + std::string("\x12\x00\x34\x00\x56\xFF\xFF\x00\x00\xFF\x80\x00", 12),
            {0x57, 0x34, 0x12, 0, 0x80, 0x01, 0xFE, 0}},
        // Scaled by the maximum; a sample above it counts as the maximum.
        {"12-bit greymap", std::string("P5\n2 1\n4095\n") + std::string("\x08\x00\x10\x00", 4), {128, 128, 128, 0, 255, 255, 255, 0}},
        {"maximum 100", std::string("P5\n2 1\n100\n") + "\x32\xC8", {128, 128, 128, 0, 255, 255, 255, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        bitmap_imagesource source;
        source.open(file("picture.pnm", r.bytes));
        EXPECT_EQ(source.get_videoformat().name, "RGB24 (2x1)");
        std::promise<std::vector<uint8_t>> first;
        std::once_flag once;
        source.image_ready = [&](const image_descriptor& d) {
            std::call_once(once, [&] { first.set_value({d.data, d.data + static_cast<size_t>(d.stride) * d.height}); });
        };
        auto delivered = first.get_future();
        source.start();
        ASSERT_EQ(delivered.wait_for(60s), std::future_status::ready);
        source.stop();
        EXPECT_EQ(delivered.get(), r.expected);
    }
}

TEST_F(BitmapSource, RedeliversAboutTenTimesASecondOnOneThread)
{
    bitmap_imagesource source;
    source.open(picture("p.png", 16, 16));
    Recorder rec;
    rec.install(source);

    source.start();
    source.start(); // already live: no second thread
    // Five deliveries, however busy the machine is (only a hang misses the deadline).
    EXPECT_TRUE(rec.wait_for(5, 60s));
    source.stop();

    std::lock_guard lock(rec.mutex);
    const size_t n = rec.begins.size();
    // One thread delivers, one frame at a time.
    EXPECT_EQ(std::set<std::thread::id>(rec.threads.begin(), rec.threads.end()).size(), 1u);
    EXPECT_EQ(rec.most_inside, 1);
    // Between two deliveries the source pauses 100 ms on its own clock, which a busy machine can
    // only lengthen.
    for (size_t i = 1; i < n; ++i)
        EXPECT_GE(rec.begins[i] - rec.ends[i - 1], 100ms) << "delivery " << i;
}

TEST_F(BitmapSource, StopPauseAndCloseWaitForTheDeliveryUnderWay)
{
    using op = std::function<void(bitmap_imagesource&)>;
    const std::pair<const char*, op> ops[] = {
        {"stop", [](auto& s) { s.stop(); }},
        {"pause", [](auto& s) { s.pause(); }},
        {"close", [](auto& s) { s.close(); }},
    };
    const std::wstring path = picture("p.png", 8, 8);
    for (const auto& [name, fn] : ops) {
        SCOPED_TRACE(name);
        bitmap_imagesource source;
        source.open(path);
        std::atomic<bool> entered{false}, release{false}, inside{false};
        std::atomic<int> calls{0};
        source.image_ready = [&](const image_descriptor&) {
            inside = true;
            ++calls;
            entered = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            inside = false;
        };
        source.start();
        within(60s, [&] {
            while (!entered)
                std::this_thread::sleep_for(1ms);
        });

        auto done = std::async(std::launch::async, [&] { fn(source); });
        // The callback cannot end before it is released, so neither can the operation.
        EXPECT_EQ(done.wait_for(150ms), std::future_status::timeout);
        release = true;
        ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
        done.get();

        EXPECT_FALSE(inside);
        EXPECT_FALSE(source.is_live());
        const int after = calls;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(calls, after) << "a callback came after " << name << " returned";
    }
}

TEST_F(BitmapSource, PauseAndResume)
{
    bitmap_imagesource source;
    source.open(picture("p.png", 8, 8));
    Recorder rec;
    rec.install(source);

    // Paused before it was live: nothing comes until resume, which starts delivery.
    source.pause();
    EXPECT_TRUE(source.is_paused());
    EXPECT_FALSE(source.is_live());
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(rec.count(), 0u);
    source.resume();
    EXPECT_FALSE(source.is_paused());
    EXPECT_TRUE(source.is_live());
    EXPECT_TRUE(rec.wait_for(2));

    // Pausing a live source stops it; pausing again changes nothing.
    source.pause();
    source.pause();
    EXPECT_TRUE(source.is_paused());
    EXPECT_FALSE(source.is_live());
    const size_t paused_at = rec.count();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(rec.count(), paused_at);

    source.resume();
    EXPECT_TRUE(source.is_live());
    EXPECT_TRUE(rec.wait_for(paused_at + 2));
    source.stop();

    // Resuming a source that is not paused does not start it.
    source.resume();
    EXPECT_FALSE(source.is_live());
    source.stop(); // not live: nothing to do
}

TEST_F(BitmapSource, DeviceControllerStopsWhileItsHandlerTakesTheSameLock)
{
    // The device model's pattern: the handler takes the controller's lock for the whole frame;
    // the controller clears its live flag under that lock and stops or pauses the source only
    // after releasing it.
    struct Controller {
        std::mutex mutex;
        std::condition_variable framed;
        bool live = false;
        int frames = 0;
        std::vector<uint8_t> copy;
        bitmap_imagesource source;

        void imageready_handler(const image_descriptor& d)
        {
            std::lock_guard lock(mutex);
            if (!live)
                return;
            copy.assign(d.data, d.data + static_cast<size_t>(d.stride) * d.height);
            ++frames;
            framed.notify_all();
            std::this_thread::sleep_for(2ms); // hold the lock long enough to meet the stop
        }
        void start()
        {
            {
                std::lock_guard lock(mutex);
                live = true;
            }
            if (source.is_paused())
                source.resume();
            else
                source.start();
        }
        void stop(bool pause)
        {
            {
                std::lock_guard lock(mutex);
                live = false;
            }
            if (!source.is_valid())
                return;
            if (pause)
                source.pause();
            else if (source.is_live())
                source.stop();
        }
    };

    Controller c;
    c.source.open(picture("p.png", 32, 24));
    c.source.image_ready = [&c](const image_descriptor& d) { c.imageready_handler(d); };

    within(60s, [&] {
        for (int i = 0; i < 20; ++i) {
            c.start(); // after a pause, resume instead of start
            {
                std::unique_lock lock(c.mutex);
                const int seen = c.frames;
                ASSERT_TRUE(c.framed.wait_for(lock, 60s, [&] { return c.frames > seen; }));
            }
            c.stop(/*pause=*/i % 2 == 1);
            ASSERT_FALSE(c.source.is_live());
        }
    });
    std::lock_guard lock(c.mutex);
    EXPECT_GE(c.frames, 20);
    EXPECT_EQ(c.copy.size(), 32u * 24u * 4u);
}

TEST_F(BitmapSource, RunsWithoutCallbacks)
{
    bitmap_imagesource source;
    source.open(picture("p.png", 8, 8));
    source.start();
    EXPECT_TRUE(source.is_live());
    std::this_thread::sleep_for(250ms);
    source.stop();
    EXPECT_FALSE(source.is_live());
}

TEST_F(BitmapSource, AThrowingCallbackIsLoggedAndDeliveryGoesOn)
{
    testsupport::LogCapture log;
    bitmap_imagesource source;
    source.open(picture("p.png", 8, 8));
    Recorder rec;
    rec.install(source);
    auto record = source.image_ready.get();
    source.image_ready = [record](const image_descriptor& d) {
        record(d);
        throw std::runtime_error("handler failed");
    };
    source.start();
    EXPECT_TRUE(rec.wait_for(3));
    source.stop();
    EXPECT_TRUE(log.contains("handler failed"));
}

TEST_F(BitmapSource, DestructionEndsDelivery)
{
    const std::wstring path = picture("p.png", 8, 8);
    std::atomic<int> calls{0};

    // From the owner's thread, while live: joins the thread, and no callback follows.
    {
        auto source = std::make_unique<bitmap_imagesource>();
        source->open(path);
        source->image_ready = [&](const image_descriptor&) { ++calls; };
        source->start();
        within(60s, [&] {
            while (calls == 0)
                std::this_thread::sleep_for(1ms);
        });
        source.reset();
        const int after = calls;
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(calls, after);
    }

    // From inside the callback, when it drops the last owner: no self-join, no crash, and the
    // thread ends on its own.
    struct Context {
        std::shared_ptr<bitmap_imagesource> owner;
        std::promise<void> released;
    };
    Context ctx;
    ctx.owner = std::make_shared<bitmap_imagesource>();
    ctx.owner->open(path);
    std::weak_ptr<bitmap_imagesource> watch = ctx.owner;
    Context* context = &ctx;
    ctx.owner->image_ready = [context](const image_descriptor&) {
        // Copy what is needed first: releasing the owner destroys this very callback.
        Context* c = context;
        std::shared_ptr<bitmap_imagesource> last = std::move(c->owner);
        last.reset();
        c->released.set_value();
    };
    auto released = ctx.released.get_future();
    ctx.owner->start();
    ASSERT_EQ(released.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(watch.expired());
    std::this_thread::sleep_for(50ms); // let the detached thread run out
}
