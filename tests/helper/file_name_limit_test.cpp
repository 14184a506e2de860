// File names longer than the file system takes (a picture's settings files are named after its
// whole path): stored under a fitted name that every run and every build finds again, with
// temporary names that stay within the limit and that the start-up sweep still knows.

#include "helper/file_exists.h"
#include "helper/file_name_limit.h"
#include "helper/files.h"
#include "helper/read_file.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A name of exactly `bytes` bytes made of the piece, padded with 'x', ending in the ending.
std::string name_of(size_t bytes, const std::string& piece, const std::string& ending)
{
    std::string name;
    while (name.size() + piece.size() + ending.size() <= bytes)
        name += piece;
    name.append(bytes - name.size() - ending.size(), 'x');
    return name + ending;
}

bool is_utf8(const std::string& text)
{
    try {
        helper::utf8_to_wide(text);
        return true;
    } catch (const std::range_error&) {
        return false;
    }
}

TEST(FileNameLimit, TheHashIsFnv1aOf64Bits)
{
    // The published test values of the algorithm: a name made with it never changes.
    EXPECT_EQ(helper::fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(helper::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(helper::fnv1a_64("foobar"), 0x85944171f73967e8ull);
}

TEST(FileNameLimit, ShortNamesStayAndLongOnesAreFittedUniquelyOnCharacters)
{
    const std::string ending = "_BrightnessContrast_.json";
    for (const std::string& piece : {std::string("_home_pictures"), std::string("_Bilder_\xc3\xa4\xc3\xb6"),
                                     std::string("_\xe5\x86\x99\xe7\x9c\x9f"), std::string("\xf0\x9f\x94\xac")}) {
        std::set<std::string> fitted;
        for (const size_t bytes : {200u, 254u, 255u, 256u, 300u, 1000u}) {
            const std::string name = name_of(bytes, piece, ending);
            SCOPED_TRACE(std::to_string(bytes) + ": " + name);
            const std::string fit = helper::fit_file_name(name);
            if (bytes <= 255) {
                EXPECT_EQ(fit, name); // the files of today keep loading
                continue;
            }
            EXPECT_LE(fit.size(), 255u);
            EXPECT_GE(fit.size(), 250u); // as much of the name as fits is kept
            EXPECT_TRUE(is_utf8(fit)) << "cut inside a character";
            EXPECT_EQ(fit.rfind(name.substr(0, 8), 0), 0u) << "the beginning is kept";
            EXPECT_EQ(fit.substr(fit.size() - ending.size()), ending) << "the kind of file shows";
            EXPECT_NE(fit.find(fmt::format("~{:016x}", helper::fnv1a_64(name))), std::string::npos);
            EXPECT_EQ(helper::fit_file_name(name), fit);
            fitted.insert(fit);
            // One byte more or different in the middle: another name.
            std::string other = name;
            other[name.size() / 2] = other[name.size() / 2] == 'y' ? 'z' : 'y';
            EXPECT_NE(helper::fit_file_name(other), fit);
        }
        EXPECT_EQ(fitted.size(), 3u);
    }
    // A tighter limit, as a temporary name needs.
    const std::string name = name_of(250, "ab", ".json");
    EXPECT_LE(helper::fit_file_name(name, 238).size(), 238u);
    EXPECT_EQ(helper::fit_path("/a/b/" + name).parent_path(), fs::path("/a/b"));
    EXPECT_EQ(helper::fit_path("/a/b/" + name_of(300, "ab", ".json")).filename().native().size(), 255u);
}

// Write, read, test and remove, for names the file system takes as they are and for names it
// does not, some near the limit where only the temporary name would pass it.
TEST(FileNameLimit, SettingsFilesOfEveryLengthAreWrittenReadAndRemoved)
{
    testsupport::TempDir tmp;
    for (const std::string& piece : {std::string("Bilder"), std::string("\xe5\x86\x99\xe7\x9c\x9f")}) {
        for (const size_t bytes : {200u, 238u, 239u, 250u, 255u, 256u, 300u}) {
            const fs::path file = tmp / name_of(bytes, piece, "_histogram.json");
            SCOPED_TRACE(std::to_string(bytes) + ": " + file.filename().string());
            const std::wstring path = helper::from_path(file);
            const std::string text = "{\"bytes\": " + std::to_string(bytes) + "}";

            ASSERT_NO_THROW(helper::write_file(path, text));
            EXPECT_TRUE(helper::file_exists(path));
            EXPECT_EQ(load_text_file(path), text);
            EXPECT_EQ(helper::read_file(file, helper::read_cap::settings), text);
            size_t files = 0;
            for (const auto& entry : fs::directory_iterator(tmp.path())) {
                ++files;
                EXPECT_LE(entry.path().filename().native().size(), 255u);
            }
            EXPECT_EQ(files, 1u) << "a temporary file is left, or the file is there twice";
            std::error_code ec;
            EXPECT_EQ(fs::exists(file, ec), bytes <= 255); // names of today stay as they are
            EXPECT_TRUE(helper::remove_file(path));
            EXPECT_FALSE(helper::file_exists(path));
        }
    }
}

// A write that a crash cut short leaves its temporary file: for a name near the limit too, its
// name is legal and the start-up sweep knows it.
TEST(FileNameLimit, TheTemporaryFileOfALongNameIsLegalAndSwept)
{
    testsupport::TempDir tmp;
    for (const size_t bytes : {250u, 300u}) {
        const fs::path file = tmp / name_of(bytes, "Bilder", "_sequence.json");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ends as soon as its temporary file exists.
            helper::test_seams::set_write_fault([](const fs::path&) -> bool { ::_exit(0); });
            helper::write_file(helper::from_path(file), "new");
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << bytes << ": the temporary file could not be made";
    }
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        ++left;
        EXPECT_LE(entry.path().filename().native().size(), 255u);
    }
    EXPECT_EQ(left, 2u);
    EXPECT_EQ(helper::remove_stale_temporaries(helper::from_path(tmp.path()),
                                               fs::file_time_type::clock::now() + std::chrono::seconds(2)),
              2u);
}

} // namespace
