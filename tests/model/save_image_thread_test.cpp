// The image writer: the four formats decoded back, the extension rules, the JPEG quality, the
// queue limit, failures reaching the error callback, and what happens at destruction.

#include "model/save_image_thread.h"

#include "helper/utf8.h"

#include "model_test_kit.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace model_test;

ImageUtil::ImagePtr picture(int width, int height)
{
    auto image = std::make_shared<ImageUtil::Image>();
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    image->data.resize(size_t(image->stride) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image->data.data() + size_t(y) * image->stride + size_t(x) * 4;
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 30);
            p[2] = uint8_t(255 - x * 8);
            p[3] = 255;
        }
    }
    return image;
}

// AReadOnlyPictureIsNotReplaced runs this program again as its child, which writes the picture
// as an ordinary user (the tests run as root, whom no permission stops) and tells on answer_fd
// what the writer said, before any test runs.
constexpr const char* read_only_target_variable = "DODADAR_WRITER_READ_ONLY_TARGET";
constexpr int answer_fd = 3;
constexpr uid_t nobody = 65534;

class WriterAsAnotherUser : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* target = std::getenv(read_only_target_variable);
        if (!target)
            return;
        std::string answer = "(could not become another user)";
        if (::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            std::mutex heard_mutex;
            answer.clear();
            app::save_image_thread own;
            own.error_callback = [&](const app::SaveFailure& failure) {
                std::lock_guard lock(heard_mutex);
                answer += helper::wide_to_utf8(failure.message);
            };
            own.push(picture(4, 4), helper::from_path(fs::path(target)), 90);
            if (!own.wait_idle(std::chrono::seconds(30)))
                answer = "(the writer did not finish)";
        }
        [[maybe_unused]] const auto n = ::write(answer_fd, answer.data(), answer.size());
        std::_Exit(0);
    }
};

[[maybe_unused]] ::testing::Environment* const writer_as_another_user =
    ::testing::AddGlobalTestEnvironment(new WriterAsAnotherUser);

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Decoded decode(const fs::path& path)
{
    Decoded d;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &d.width, &d.height, &channels, 4);
    if (pixels) {
        d.rgba.assign(pixels, pixels + size_t(d.width) * d.height * 4);
        stbi_image_free(pixels);
    }
    return d;
}

class Writer : public ModelTest {
protected:
    Writer()
    {
        writer->error_callback = [this](const app::SaveFailure& failure) {
            std::lock_guard lock(mutex);
            errors.push_back(helper::wide_to_utf8(failure.message));
            failures.push_back(failure);
        };
    }

    std::wstring path(const std::string& name) const { return helper::from_path(dir / name); }
    std::vector<std::string> reported()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    size_t files() const { return size_t(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())); }

    // Holds the writer in its next write until released.
    void hold_first_write()
    {
        writer->before_write = [this](const app::save_image_thread::img_item&) {
            std::call_once(first, [this] {
                writing.set();
                release.wait(std::chrono::seconds(30));
            });
        };
    }

    testsupport::TempDir dir{"dodadar-writer"};
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<app::SaveFailure> failures;
    std::once_flag first;
    testsupport::Event writing;
    testsupport::Event release;
    // Last, so it goes first: its callbacks reach the members above.
    std::unique_ptr<app::save_image_thread> writer = std::make_unique<app::save_image_thread>();
};

TEST_F(Writer, WritesEachFormatByItsExtension)
{
    struct Case {
        const char* name;
        int tolerance; // JPEG is lossy
    };
    const Case cases[] = {{"a.bmp", 0}, {"a.png", 0}, {"a.tga", 0}, {"a.jpg", 40}, {"a.jpeg", 40}, {"dir.v2/b.png", 0}};
    fs::create_directory(dir / "dir.v2");
    const auto image = picture(16, 8);
    for (const auto& c : cases)
        writer->push(image, path(c.name), 100);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(reported().empty()) << ::testing::PrintToString(reported());
    for (const auto& c : cases) {
        const Decoded d = decode(dir / c.name);
        ASSERT_EQ(d.width, 16) << c.name;
        ASSERT_EQ(d.height, 8) << c.name;
        int worst = 0;
        for (size_t i = 0; i < d.rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(d.rgba[i]) - int(image->data[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
    EXPECT_EQ(files(), 6u); // five files and the folder: no temporary file left behind
}

TEST_F(Writer, JpegQualityIsClampedToOneToAHundred)
{
    const auto image = picture(16, 8);
    const auto encoded = [&](int quality) {
        std::string bytes;
        stbi_write_jpg_to_func(
            [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
            &bytes, 16, 8, 4, image->data.data(), quality);
        return bytes;
    };
    writer->push(image, path("low.jpeg"), 0);
    writer->push(image, path("high.jpeg"), 150);
    writer->push(image, path("default.jpg"));
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_EQ(testsupport::read_file_bytes(dir / "low.jpeg"), encoded(1));
    EXPECT_EQ(testsupport::read_file_bytes(dir / "high.jpeg"), encoded(100));
    EXPECT_EQ(testsupport::read_file_bytes(dir / "default.jpg"), encoded(75));
}

TEST_F(Writer, AnExtensionItCannotWriteIsReportedNotSkipped)
{
    const auto image = picture(4, 4);
    for (const char* name : {"a.Png", "b.JPG", "c.gif", "noextension", ".png"})
        writer->push(image, path(name), 90);
    writer->push(image, path("written.png"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    const auto messages = reported();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "failed to save image: Unknown image file type : " + (dir / "a.Png").string() + "\n");
    EXPECT_NE(messages[4].find("/.png"), std::string::npos);
    EXPECT_EQ(files(), 1u);
    EXPECT_TRUE(fs::exists(dir / "written.png"));
    EXPECT_EQ(log_.count(spdlog::level::err), 5u);
}

TEST_F(Writer, AFailedWriteIsReportedAndLeavesNothingBehind)
{
    fs::create_directory(dir / "taken.png"); // a folder where the picture should go
    writer->push(picture(4, 4), path("missing/a.png"), 90);
    writer->push(picture(4, 4), path("taken.png"), 90);
    writer->push(picture(4, 4), path("fine.bmp"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    const auto messages = reported();
    ASSERT_EQ(messages.size(), 2u);
    // Each names the file and the system's reason.
    EXPECT_EQ(messages[0], "failed to save image: Failed to open for write : " + (dir / "missing/a.png").string() +
                               ": No such file or directory\n");
    EXPECT_EQ(messages[1],
              "failed to save image: Failed to write to : " + (dir / "taken.png").string() + ": Is a directory\n");
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
    EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
    EXPECT_TRUE(fs::exists(dir / "fine.bmp"));
    EXPECT_EQ(files(), 2u);
}

TEST_F(Writer, EachFailureNamesTheFileAndTheReasonApart)
{
    writer->push(picture(4, 4), path("missing/a.png"), 90);
    writer->push(picture(4, 4), path("b.gif"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].path, path("missing/a.png"));
    EXPECT_EQ(failures[0].reason, L"No such file or directory");
    EXPECT_EQ(failures[1].path, path("b.gif"));
    EXPECT_EQ(failures[1].reason, L"the file type is none of BMP, PNG, JPEG and TGA");
}

// An image pushed with done: the pusher hears of it, once written or failed, and the error
// callback hears nothing; a push the queue has no room for answers false and is not logged.
TEST_F(Writer, APusherThatAsksHearsOfItsImageAndOfNoRoom)
{
    std::vector<std::string> heard;
    const auto done = [&](const char* name) {
        return [&heard, this, name](const app::SaveFailure* failure) {
            std::lock_guard lock(mutex);
            heard.push_back(std::string(name) + (failure ? " " + helper::wide_to_utf8(failure->reason) : " written"));
        };
    };
    hold_first_write();
    EXPECT_TRUE(writer->push(picture(4, 4), path("held.png"), 90, done("held")));
    ASSERT_TRUE(writing.wait());
    EXPECT_TRUE(writer->push(picture(4, 4), path("missing/a.png"), 90, done("missing")));
    for (size_t i = 1; i < app::save_image_thread::queue_limit; ++i)
        EXPECT_TRUE(writer->push(picture(4, 4), path(std::to_string(i) + ".png"), 90));
    EXPECT_FALSE(writer->has_room());
    EXPECT_FALSE(writer->push(picture(4, 4), path("dropped.png"), 90, done("dropped")));
    release.set();
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(writer->has_room());
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"held written", "missing No such file or directory"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(log_.count(spdlog::level::warn), 0u);
    EXPECT_FALSE(fs::exists(dir / "dropped.png"));
}

// Once an image of a batch cannot be written, the images of that batch queued after it are
// dropped without being encoded, counted in the batch and not reported one by one; the images of
// other batches, and those without one, are written as usual. A failure found only when the
// picture is put in place (a folder where it should go) drops the later images too, whether they
// were encoded meanwhile or not, and leaves no temporary file.
TEST_F(Writer, ABrokenBatchDropsItsLaterImagesAndOnlyThose)
{
    struct Case {
        const char* failing; // the batch's image that cannot be written
        const char* reason;
    };
    fs::create_directory(dir / "taken.png");
    for (const Case& c : {Case{"missing/a.png", "No such file or directory"}, Case{"taken.png", "Is a directory"}}) {
        SCOPED_TRACE(c.failing);
        const auto series = std::make_shared<app::ImageBatch>();
        const auto other = std::make_shared<app::ImageBatch>();
        std::vector<std::string> encoded;
        testsupport::Event held;
        testsupport::Event go;
        writer->before_write = [&](const app::save_image_thread::img_item& item) {
            {
                std::lock_guard lock(mutex);
                encoded.push_back(helper::to_path(item.path).filename().string());
            }
            if (item.path == path("held.png")) {
                held.set();
                go.wait(std::chrono::seconds(30));
            }
        };
        const std::string tag = c.failing[0] == 'm' ? "1" : "2";
        const auto push = [&](const std::string& name, const std::shared_ptr<app::ImageBatch>& batch) {
            EXPECT_TRUE(writer->push(picture(4, 4), path(name), 90, {}, batch)) << name;
        };
        push("held.png", series);
        ASSERT_TRUE(held.wait());
        push(c.failing, series);
        push("s" + tag + "a.png", series);
        push("o" + tag + ".png", other);
        push("p" + tag + ".png", nullptr);
        push("s" + tag + "b.png", series);
        go.set();
        ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));

        EXPECT_TRUE(fs::exists(dir / "held.png"));
        EXPECT_FALSE(fs::exists(dir / ("s" + tag + "a.png")));
        EXPECT_FALSE(fs::exists(dir / ("s" + tag + "b.png")));
        EXPECT_TRUE(fs::exists(dir / ("o" + tag + ".png")));
        EXPECT_TRUE(fs::exists(dir / ("p" + tag + ".png")));
        EXPECT_TRUE(series->broken());
        EXPECT_EQ(series->dropped(), 2u);
        EXPECT_FALSE(other->broken());
        EXPECT_EQ(other->dropped(), 0u);
        std::lock_guard lock(mutex);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].reason, helper::utf8_to_wide(c.reason));
        failures.clear();
        if (c.failing[0] == 'm') {
            // Found before it was encoded: the later images of the batch never were.
            EXPECT_EQ(encoded, (std::vector<std::string>{"held.png", "a.png", "o1.png", "p1.png"}));
        }
        fs::remove(dir / "held.png");
    }
    EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
    EXPECT_EQ(files(), 5u); // taken.png and the four written pictures of the other batch and none
}

// Encoding and the disk's flush run side by side, yet each pusher hears of its image in the
// order queued, and only once the file is in place under its name.
TEST_F(Writer, PushersHearInQueueOrderOnceTheFileIsInPlace)
{
    std::vector<std::string> heard, missing;
    std::vector<std::wstring> names;
    for (int i = 0; i < 40; ++i)
        names.push_back(path(std::to_string(i) + (i % 3 == 0 ? ".bmp" : ".png")));
    names[17] = path("missing/17.png");
    for (const std::wstring& name : names) {
        while (!writer->push(picture(64, 48), name, 90, [&, name](const app::SaveFailure* failure) {
            const fs::path file = helper::to_path(name);
            std::lock_guard lock(mutex);
            heard.push_back(file.filename().string() + (failure ? " failed" : ""));
            if (!failure && !fs::exists(file))
                missing.push_back(file.filename().string());
        }))
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the queue is full: wait
    }
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    std::vector<std::string> expected;
    for (const std::wstring& name : names)
        expected.push_back(helper::to_path(name).filename().string() + (name == names[17] ? " failed" : ""));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_EQ(files(), 39u); // the pictures and no temporary file
}

// Saving over a symbolic link to a picture writes the picture the link points to (beside it, then
// renamed), and the link stays a link.
TEST_F(Writer, APictureBehindALinkGetsTheSaveAndTheLinkStays)
{
    fs::create_directory(dir / "real");
    testsupport::write_file_bytes(dir / "real" / "shot.png", "an older picture");
    fs::create_symlink(fs::path("real") / "shot.png", dir / "link.png");
    writer->push(picture(16, 8), path("link.png"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(reported().empty()) << ::testing::PrintToString(reported());
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(decode(dir / "real" / "shot.png").width, 16);
    EXPECT_EQ(files(), 2u);                                                // the link and the folder
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1); // no temporary file
}

// A picture the user may not write is not replaced, although the folder would let a new file be
// renamed over it: the save fails with the system's reason. The writer runs as an ordinary
// user in a child process (the tests run as root, whom no permission stops).
TEST_F(Writer, AReadOnlyPictureIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the writer as another user";
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path target = dir / "kept.png";
    testsupport::write_file_bytes(target, "an older picture");
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(::chown(target.c_str(), nobody, nobody), 0);

    // This program again, in a process of its own: this one runs threads already (the fixture's
    // writer), and a forked copy of it could not start the child's writer threads under
    // ThreadSanitizer.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], answer_fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> variables{std::string(read_only_target_variable) + "=" + target.string()};
    for (char** v = environ; *v; ++v)
        variables.emplace_back(*v);
    std::vector<char*> environment;
    for (std::string& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char* const arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ASSERT_EQ(spawned, 0);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(answer, "failed to save image: Failed to open for write : " + target.string() + ": Permission denied\n");
    EXPECT_EQ(testsupport::read_file_bytes(target), "an older picture");
    EXPECT_EQ(files(), 1u);
}

TEST_F(Writer, TheFirstSaveIntoAFolderClearsTheTemporaryFilesOfAnEarlierRunsKilledSave)
{
    const fs::path images = dir / "images";
    fs::create_directory(images);
    const fs::path killed = images / "shot.png.tmp-0123456789ab";
    const fs::path underWay = images / "other.png.tmp-ba9876543210"; // another run's save, now
    const fs::path notOurs = images / "notes.tmp-1234";
    for (const auto& p : {killed, underWay, notOurs})
        testsupport::write_file_bytes(p, "part of a picture");
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(killed, earlier);
    fs::last_write_time(notOurs, earlier);
    // Set: the file system's clock is coarser than the program's.
    fs::last_write_time(underWay, fs::file_time_type::clock::now() + std::chrono::seconds(1));

    writer->push(picture(4, 4), helper::from_path(images / "a.png"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(underWay));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(images / "a.png"));
    EXPECT_TRUE(reported().empty());
}

TEST_F(Writer, AnImageWithoutPixelsIsRefusedAndReported)
{
    writer->push(nullptr, path("null.png"), 90);
    auto empty = std::make_shared<ImageUtil::Image>();
    writer->push(empty, path("empty.png"), 90);
    auto short_data = picture(4, 4);
    short_data->data.resize(10);
    writer->push(short_data, path("short.png"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    const auto messages = reported();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "failed to save image: Empty image : " + (dir / "null.png").string() + "\n");
    EXPECT_EQ(files(), 0u);
}

TEST_F(Writer, AThrowingErrorCallbackDoesNotEndTheWriter)
{
    writer->error_callback = [](const app::SaveFailure&) { throw std::runtime_error("listener gone"); };
    writer->push(picture(4, 4), path("a.gif"), 90);
    writer->push(picture(4, 4), path("b.png"), 90);
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(log_.contains("error in save_image_thread: listener gone\n"));
    EXPECT_TRUE(fs::exists(dir / "b.png"));
}

TEST_F(Writer, AtMostElevenWaitAndADroppedImageIsLoggedWithItsPath)
{
    hold_first_write();
    const auto image = picture(4, 4);
    writer->push(image, path("0.png"), 90);
    ASSERT_TRUE(writing.wait());
    // Four threads push five each while the writer is held: eleven fit.
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                writer->push(image, path(std::to_string(1 + t * 5 + i) + ".png"), 90);
        });
    }
    for (auto& p : pushers)
        p.join();
    release.set();
    ASSERT_TRUE(writer->wait_idle(std::chrono::seconds(30)));
    EXPECT_EQ(files(), 12u);
    EXPECT_EQ(log_.count(spdlog::level::warn), 9u);
    EXPECT_TRUE(log_.contains("image dropped: " + dir.path().string() + "/"));
}

TEST_F(Writer, ImagesStillQueuedAtDestructionAreWritten)
{
    hold_first_write();
    for (int i = 0; i < 5; ++i)
        writer->push(picture(64, 64), path(std::to_string(i) + ".png"), 90);
    ASSERT_TRUE(writing.wait());
    testsupport::Event destroying;
    std::thread destroyer([&] {
        destroying.set();
        writer.reset();
    });
    ASSERT_TRUE(destroying.wait());
    release.set();
    destroyer.join();
    EXPECT_EQ(files(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(decode(dir / (std::to_string(i) + ".png")).width, 64) << i;
}

} // namespace
