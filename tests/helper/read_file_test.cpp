/*
 * Checks which paths the program's file readers accept, with real files, links, a pipe and a
 * folder made in a temporary directory. Three outcomes are kept apart: the content, an empty
 * optional when nothing is there, and a file_read_error when something is there that must not be
 * read. The refusals are run through three readers, so that they agree on the rule and on the
 * message.
 */
#include "helper/read_file.h"

#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kCap = 1000;

// Everything but a regular file, and a regular file over the cap: each is refused at once, with
// the file and the reason in the message, by every way the program reads a file.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithinItsCap)
{
    testsupport::TempDir tmp;
    // The pipe has no writer, so a plain blocking open for reading would hang here; it has to be
    // refused without that.
    ASSERT_EQ(::mkfifo((tmp / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(tmp / "folder.json");
    // Reached through a link, so what counts is the kind of the target. Reading it would never
    // come to an end.
    fs::create_symlink("/dev/zero", tmp / "zero.json");
    // 1001 bytes, one over the cap; the test below reads exactly 1000, so the cap itself is still
    // allowed.
    testsupport::write_file_bytes(tmp / "big.json", std::string(kCap + 1, 'x'));

    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {tmp / "pipe.json", "named pipe"},
        {tmp / "folder.json", "folder"},
        {tmp / "zero.json", "device"},
        {tmp / "big.json", "larger than 1000 bytes"},
    };
    const std::function<void(const fs::path&)> readers[] = {
        [](const fs::path& p) { helper::read_file(p, kCap); },
        [](const fs::path& p) { helper::read_text_if_exists(p, kCap); },
        [](const fs::path& p) { load_text_file(helper::from_path(p), kCap); },
    };
    for (const auto& c : cases) {
        for (size_t r = 0; r < std::size(readers); ++r) {
            try {
                readers[r](c.path);
                // Reached only when the reader returned without throwing. Another type of
                // exception is not caught here and fails the test as well.
                ADD_FAILURE() << "reader " << r << " read " << c.path;
            } catch (const helper::file_read_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find("'" + c.path.string() + "'"), std::string::npos) << what;
                EXPECT_NE(what.find(c.reason), std::string::npos) << what;
                EXPECT_EQ(e.path1(), c.path);
            }
        }
    }
}

TEST(ReadFile, ReadsRegularFilesAndLinksToThemUpToTheCap)
{
    testsupport::TempDir tmp;
    const std::string exact(kCap, 'y');
    testsupport::write_file_bytes(tmp / "exact.json", exact);
    testsupport::write_file_bytes(tmp / "crlf.json", "a\r\nb");
    fs::create_symlink(tmp / "exact.json", tmp / "link.json");
    testsupport::write_file_bytes(tmp / "empty.json", "");

    EXPECT_EQ(helper::read_file(tmp / "exact.json", kCap), exact);
    EXPECT_EQ(helper::read_file(tmp / "link.json", kCap), exact);
    // An empty file gives an empty string, which differs from the empty optional for a missing
    // one.
    EXPECT_EQ(helper::read_file(tmp / "empty.json", kCap), "");
    EXPECT_EQ(helper::read_file(tmp / "crlf.json", kCap), "a\r\nb"); // as it is: bytes
    EXPECT_EQ(helper::read_text_if_exists(tmp / "crlf.json", kCap), "a\nb");
    EXPECT_EQ(helper::read_file(tmp / "missing.json", kCap), std::nullopt);
    fs::create_symlink(tmp / "nowhere", tmp / "dangling.json");
    // A link to nothing counts as a missing file, not as an error.
    EXPECT_EQ(helper::read_file(tmp / "dangling.json", kCap), std::nullopt);
}

} // namespace
