/*
 * Checks two helpers that keep absence apart from failure. For a path that leads to nothing,
 * file_exists answers false and read_text_if_exists gives no value; when the path cannot be
 * resolved for another reason, here a loop of links, both throw fs::filesystem_error. The table
 * tests create real files in a temporary folder and ask for each case twice, as a path and as a
 * wide string, and both forms must agree.
 */
#include "helper/file_exists.h"

#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FileExists, AnswersForWhatIsThereAndWhatIsMissing)
{
    testsupport::TempDir tmp;
    testsupport::write_file_bytes(tmp / "file.json", "{}");
    fs::create_directory(tmp / "folder");
    // Links are followed: this one counts as missing because its target is, although the link
    // itself is there.
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    fs::create_symlink(tmp / "file.json", tmp / "link");

    struct Case {
        fs::path path;
        bool exists;
    };
    const Case cases[] = {
        {tmp / "file.json", true},
        {tmp / "folder", true},
        {tmp / "link", true},
        {tmp / "missing.json", false},             // ENOENT
        {tmp / "missing" / "deeper.json", false},  // ENOENT on the way
        {tmp / "file.json" / "inside.json", false}, // ENOTDIR
        {tmp / std::string(300, 'x'), false},      // ENAMETOOLONG
        {tmp / "dangling", false},
        {fs::path(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper::file_exists(c.path), c.exists) << c.path;
        EXPECT_EQ(helper::file_exists(helper::from_path(c.path)), c.exists) << c.path;
    }
}

TEST(FileExists, ANonAsciiNameIsFound)
{
    testsupport::TempDir tmp;
    // The file is written through to_path but looked up by the wide name, so finding it shows that
    // both ways lead to the same bytes on disk.
    const std::wstring name = helper::from_path(tmp.path()) + L"/Kamera \u00B5m \u65E5\u672C.json";
    EXPECT_FALSE(helper::file_exists(name));
    testsupport::write_file_bytes(helper::to_path(name), "x");
    EXPECT_TRUE(helper::file_exists(name));
}

TEST(FileExists, AnyOtherFailureThrowsInsteadOfCountingAsMissing)
{
    // A loop of links (ELOOP) stands for the failures a root test cannot provoke (EACCES, EIO).
    testsupport::TempDir tmp;
    // A link may be made before its target exists; the next line closes the loop, so a leads to b
    // and back to a.
    fs::create_symlink(tmp / "b", tmp / "a");
    fs::create_symlink(tmp / "a", tmp / "b");
    try {
        helper::file_exists(tmp / "a");
        FAIL() << "a loop of links must throw";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), tmp / "a");
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
}

TEST(ReadTextIfExists, ReadsWhatIsThereAndAnswersNothingForWhatIsMissing)
{
    testsupport::TempDir tmp;
    // 16 bytes on disk become 13 in memory, as each of the three CR LF pairs loses its CR. The
    // lone CRs of the next file stay.
    testsupport::write_file_bytes(tmp / "crlf.json", "{\r\n  \"a\": 1\r\n}\r\n");
    testsupport::write_file_bytes(tmp / "lone-cr.txt", "a\rb\r");
    testsupport::write_file_bytes(tmp / "empty.json", "");
    const std::string big(100000, 'x'); // more than one read
    testsupport::write_file_bytes(tmp / "big.txt", big);

    struct Case {
        fs::path path;
        std::optional<std::string> text;
    };
    // An empty file gives an empty string and a missing one nullopt, so a caller can tell them
    // apart.
    const Case cases[] = {
        {tmp / "crlf.json", "{\n  \"a\": 1\n}\n"},
        {tmp / "lone-cr.txt", "a\rb\r"},
        {tmp / "empty.json", ""},
        {tmp / "big.txt", big},
        {tmp / "missing.json", std::nullopt},
        {tmp / "crlf.json" / "inside.json", std::nullopt},
        {tmp / std::string(300, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper::read_text_if_exists(c.path), c.text) << c.path;
        EXPECT_EQ(helper::read_text_if_exists(helper::from_path(c.path)), c.text) << c.path;
    }
}

TEST(ReadTextIfExists, AnyOtherFailureThrows)
{
    testsupport::TempDir tmp;
    fs::create_symlink(tmp / "b", tmp / "a");
    fs::create_symlink(tmp / "a", tmp / "b");
    try {
        helper::read_text_if_exists(tmp / "a");
        FAIL() << "a loop of links must throw";
    } catch (const fs::filesystem_error& e) {
        // The message has to name the path and give the system's reason, so that a log line made
        // from what() is enough to find the file.
        EXPECT_NE(std::string(e.what()).find((tmp / "a").string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("symbolic links"), std::string::npos) << e.what();
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
}

} // namespace
