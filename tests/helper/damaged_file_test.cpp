#include "helper/damaged_file.h"

#include "helper/files.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct WriteFault {
    explicit WriteFault(helper::test_seams::write_fault f) { helper::test_seams::set_write_fault(f); }
    ~WriteFault() { helper::test_seams::set_write_fault(nullptr); }
};

// A text that could not be understood is copied byte for byte and stays until the program's
// next save; what cannot be read at all is moved aside, so nothing is read from it. Either way
// the log names the file, the error and the copy.
TEST(KeepDamagedFile, CopiesWhatCanBeReadAndMovesAsideWhatCannot)
{
    testsupport::TempDir tmp;
    const fs::path text = tmp / "window_settings.json";
    testsupport::write_file_bytes(text, "{\"cut\r\n");
    testsupport::write_file_bytes(tmp / "window_settings.json.bak", "an older copy");
    const fs::path pipe = tmp / "configuration.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    testsupport::LogCapture log;
    EXPECT_TRUE(helper::keep_damaged_file(text, "the parse error"));
    EXPECT_EQ(testsupport::read_file_bytes(tmp / "window_settings.json.bak"), "{\"cut\r\n");
    EXPECT_EQ(testsupport::read_file_bytes(text), "{\"cut\r\n");
    EXPECT_TRUE(log.contains("The settings file '" + text.string() + "' could not be read (the parse error); a copy is "
                             "kept as '" + text.string() + ".bak'"));

    EXPECT_TRUE(helper::keep_damaged_file(pipe, "it is a named pipe"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
    EXPECT_TRUE(fs::is_fifo(tmp / "configuration.json.bak"));
    EXPECT_TRUE(log.contains("'" + pipe.string() + "' could not be read (it is a named pipe); it is kept as '"));
    EXPECT_EQ(log.count(spdlog::level::err), 0u);
}

TEST(KeepDamagedFile, WhereNoCopyCanBeWrittenTheFileIsMovedAsideAndNothingThrows)
{
    testsupport::TempDir tmp;
    const fs::path file = tmp / "avi-settings.json";
    testsupport::write_file_bytes(file, "[1, 2");
    const WriteFault fault([](const fs::path&) { return true; });

    EXPECT_TRUE(helper::keep_damaged_file(file, "the parse error"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testsupport::read_file_bytes(tmp / "avi-settings.json.bak"), "[1, 2");

    // Nothing there to keep: said so, and false.
    testsupport::LogCapture log;
    EXPECT_FALSE(helper::keep_damaged_file(tmp / "gone.json", "the error"));
    EXPECT_TRUE(log.contains("'" + (tmp / "gone.json").string() + "' could not be read (the error), and it could not "
                             "be kept"));
}

} // namespace
