// Two running series whose names can meet (one file name that both can write) are refused, in
// this program and across instances of it, also when one prefix continues the other's names;
// series whose names never meet both run. Claims of an earlier build of the program, which told
// only a prefix and an extension, are honoured, and such a build sees this one's.

#include "model/image_sequence.h"
#include "model/series_name_pattern.h"
#include "model/series_name_places.h"

#include "helper/utf8.h"

#include "model_test_kit.h"
#include "support/fixtures.h"
#include "support/other_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A series' settings that shape its names. numbers: "plain", "index", "time", "index+time",
// "date+time" or "index+date+time" (as the other instance takes them).
struct NameSettings {
    const wchar_t* prefix;
    const char* numbers;
    const wchar_t* type = L"BMP";
};

struct NamesPair {
    NameSettings a;
    NameSettings b;
    bool meet;
    const char* why;               // a name both write, or why none is
    bool across_instances = false; // also tried with another instance (a process each, so a few)
};

// Time stamps are _hour_minute_second (0-23, 0-59, 0-60) after _day_month_year (1-31, 1-12, the
// year); numbers have no leading zeros; a series without an index numbers the copies of a name it
// comes back to " (2)", " (3)", ….
const NamesPair names_pairs[] = {
    {{L"Image", "index"}, {L"Image_0", "plain"}, true, "Image_0.bmp", true},
    {{L"Image", "index+time"}, {L"Image_3", "time"}, true, "Image_3_9_7_2.bmp", true},
    {{L"Image", "index+date+time"}, {L"Image_3", "date+time"}, true, "Image_3_5_3_2024_9_7_2.bmp"},
    {{L"Image", "time"}, {L"Image_9_7", "index"}, true, "Image_9_7_2.bmp", true},
    {{L"Image", "date+time"}, {L"Image_5_3_2024", "time"}, true, "Image_5_3_2024_9_7_2.bmp"},
    {{L"Image", "date+time"}, {L"Image_31_12_2024_23_59", "index"}, true, "Image_31_12_2024_23_59_60.bmp"},
    {{L"Image", "plain"}, {L"Image (2)", "plain"}, true, "Image (2).bmp: a's second image, b's first"},
    {{L"Image", "time"}, {L"Image_23_59_60", "plain"}, true, "Image_23_59_60.bmp, a leap second"},
    {{L"Image", "index"}, {L"image_12", "plain"}, true, "Image_12.bmp and image_12.bmp, letter case aside"},
    {{L"Image", "index+time"}, {L"Image_3_23_59", "index"}, true, "Image_3_23_59_7.bmp"},
    {{L"Image_1", "index"}, {L"Image_1_2", "plain"}, true, "Image_1_2.bmp"},
    {{L"Image", "index", L"JPG"}, {L"Image_0", "plain", L"JPEG"}, true, "Image_0.jpg"},
    {{L"Image", "plain"}, {L"Image_0", "time"}, false, "Image_0_h_m_s: never only the prefix", true},
    {{L"Image", "index"}, {L"Imagex", "index"}, false, "the prefix goes on with no number", true},
    {{L"Image", "index"}, {L"Image_x", "plain"}, false, "no number is x"},
    {{L"Image", "index"}, {L"Image_01", "plain"}, false, "no number has a leading zero"},
    {{L"Image", "index"}, {L"Image", "plain"}, false, "Image_N against Image", true},
    {{L"Image", "index"}, {L"Image_0", "index"}, false, "one number against two"},
    {{L"Image", "time"}, {L"Image_24_0", "index"}, false, "no hour is 24"},
    {{L"Image", "date+time"}, {L"Image_32_1_2024", "time"}, false, "no day is 32"},
    {{L"Image", "plain"}, {L"Image (1)", "plain"}, false, "copies are numbered from 2"},
    {{L"Image", "index"}, {L"Image_0 (2)", "plain"}, false, "a series with an index writes no copies"},
    {{L"Image", "index+time"}, {L"Image_3", "index+time"}, false, "four numbers against five"},
    {{L"Image", "index"}, {L"Image_0", "plain", L"PNG"}, false, "another extension"},
};

std::string describe_names(const NameSettings& s)
{
    return "\"" + helper::wide_to_utf8(s.prefix) + "\" " + s.numbers + " " + helper::wide_to_utf8(s.type);
}

std::string describe_names(const NamesPair& pair)
{
    return describe_names(pair.a) + " / " + describe_names(pair.b) + ": " + pair.why;
}

class SeriesClaims : public ::testing::Test {
protected:
    void configure(app::ImageSequence& sequence, const NameSettings& names, const wchar_t* camera)
    {
        sequence.deviceName = camera;
        sequence.questionCallback = [](std::string, std::string) { return true; };
        app::SequenceViewData s = sequence.getSettings();
        s.targetDirectory = helper::from_path(dir.path());
        s.filenamePrefix = names.prefix;
        s.imageFiletype = names.type;
        const std::string numbers = names.numbers;
        s.indexEnabled = numbers.starts_with("index");
        s.timestampEnabled = numbers.ends_with("time");
        s.timestampFormat = numbers.find("date") != std::string::npos ? L"DD_MM_YY_HH_MM_SS" : L"HH_MM_SS";
        sequence.setSettings(s);
    }

    // Starts the series; false when it was refused, as being another's names.
    static bool starts(app::ImageSequence& sequence, const std::wstring& holder)
    {
        try {
            sequence.start();
        } catch (const app::SeriesNamesTaken& e) {
            EXPECT_EQ(e.holder(), holder);
            EXPECT_FALSE(sequence.isRunning());
            return false;
        }
        EXPECT_TRUE(sequence.isRunning());
        return true;
    }

    testsupport::TempDir dir{"dodadar-series-claims"};
};

// Two cameras of this program, either starting first.
TEST_F(SeriesClaims, TwoSeriesWhoseNamesCanMeetAreRefusedInEitherOrder)
{
    for (const NamesPair& pair : names_pairs) {
        SCOPED_TRACE(describe_names(pair));
        for (const bool a_first : {true, false}) {
            app::ImageSequence first;
            app::ImageSequence second;
            configure(first, a_first ? pair.a : pair.b, L"Camera 1");
            configure(second, a_first ? pair.b : pair.a, L"Camera 2");
            ASSERT_TRUE(starts(first, L""));
            EXPECT_EQ(starts(second, L"Camera 1"), !pair.meet) << (a_first ? "a first" : "b first");
            EXPECT_TRUE(first.isRunning());
        }
    }
}

app::SeriesNamePattern pattern_of(const NameSettings& s)
{
    const std::string numbers = s.numbers;
    const std::wstring type = s.type;
    return app::SeriesNamePattern::of(s.prefix, numbers.starts_with("index"), numbers.ends_with("time"),
                                      numbers.find("date") != std::string::npos,
                                      type == L"BMP"                      ? L".bmp"
                                      : type == L"JPG" || type == L"JPEG" ? L".jpg"
                                      : type == L"PNG"                    ? L".png"
                                                                          : L".tga");
}

// What another instance sees of a running series are the places of its locks on the folder. Of
// two series, the one that starts second finds a lock of the first where it looks exactly when
// their names meet; and where both hold the lock an earlier build looks for, the first holds the
// lock that tells it is no earlier build's.
TEST_F(SeriesClaims, TheLocksOfTwoSeriesShowWhetherTheirNamesMeet)
{
    for (const NamesPair& pair : names_pairs) {
        SCOPED_TRACE(describe_names(pair));
        for (const bool a_first : {true, false}) {
            const app::SeriesNamePlaces first = app::series_name_places(pattern_of(a_first ? pair.a : pair.b));
            const app::SeriesNamePlaces second = app::series_name_places(pattern_of(a_first ? pair.b : pair.a));
            std::set<off_t> running(first.held.begin(), first.held.end());
            running.insert(first.known.begin(), first.known.end());
            EXPECT_EQ(std::any_of(second.meeting.begin(), second.meeting.end(),
                                  [&](off_t place) { return running.contains(place); }),
                      pair.meet)
                << (a_first ? "a first" : "b first");
            for (const app::SeriesNamePlaces::Claim& claim : second.claims)
                EXPECT_EQ(running.contains(claim.claim), running.contains(claim.known));
        }
    }
}

// The same between this program and another instance (a process of its own that runs a series as
// the program does), either starting first.
TEST_F(SeriesClaims, TwoSeriesOfTwoInstancesWhoseNamesCanMeetAreRefusedInEitherOrder)
{
    for (const NamesPair& pair : names_pairs) {
        if (!pair.across_instances)
            continue;
        SCOPED_TRACE(describe_names(pair));
        for (const bool here_first : {true, false}) {
            const NameSettings& there = here_first ? pair.a : pair.b;
            app::ImageSequence here;
            configure(here, here_first ? pair.b : pair.a, L"Camera 1");
            const std::vector<std::string> arguments{"series", dir.path().string(), helper::wide_to_utf8(there.prefix),
                                                     helper::wide_to_utf8(there.type), there.numbers};
            if (here_first) {
                ASSERT_TRUE(starts(here, L""));
                testsupport::OtherInstance other(arguments);
                EXPECT_EQ(other.line(), pair.meet ? "refused: another instance" : "running") << "here first";
                if (!pair.meet) {
                    EXPECT_EQ(other.end(), "stopped");
                }
            } else {
                testsupport::OtherInstance other(arguments);
                ASSERT_EQ(other.line(), "running");
                EXPECT_EQ(starts(here, L""), !pair.meet) << "there first";
                EXPECT_EQ(other.end(), "stopped");
            }
        }
    }
}

// What a series claims covers what it writes: every name it gives its images, with any numbers
// and time stamps, also the copies it numbers when its clock goes back.
TEST_F(SeriesClaims, EveryNameASeriesWritesIsAmongTheNamesItClaims)
{
    // 5 March 2024 09:07:02 and 31 December 2024 23:59:59 UTC; the same time again and back.
    const std::vector<int64_t> times = {1709629622000, 1709629622000, 1709629623000, 1735689599000, 1709629622000};
    const model_test::OwnedFrame frame(cvn_imagesource::RGB32, 4, 4);
    for (const char* numbers : {"plain", "index", "time", "index+time", "date+time", "index+date+time"}) {
        SCOPED_TRACE(numbers);
        app::ImageSequence sequence;
        configure(sequence, {L"Image", numbers}, L"Camera 1");
        app::SequenceViewData s = sequence.getSettings();
        s.intervallSeconds = 0;
        s.index = 7;
        sequence.setSettings(s);
        size_t now = 0;
        sequence.wall_clock = [&] { return times.at(now); };
        std::vector<std::wstring> names;
        sequence.shotCallback = [&](const cvn_imagesource::image_descriptor&, const std::wstring& path) {
            names.push_back(helper::from_path(helper::to_path(path).filename()));
            return true;
        };
        sequence.start();
        for (now = 0; now < times.size(); ++now)
            sequence.onFrame(frame.descriptor);
        ASSERT_EQ(names.size(), times.size());
        const app::SeriesNamePattern claimed = app::SeriesNamePattern::of(
            s.filenamePrefix, s.indexEnabled, s.timestampEnabled, s.timestampFormat == L"DD_MM_YY_HH_MM_SS", L".bmp");
        for (const std::wstring& name : names) {
            ASSERT_TRUE(name.ends_with(L".bmp"));
            // The one name, and its copies: among the claimed names exactly when the name is.
            const app::SeriesNamePattern written =
                app::SeriesNamePattern::of(name.substr(0, name.size() - 4), false, false, false, L".bmp");
            EXPECT_TRUE(app::names_can_meet(written, claimed)) << helper::wide_to_utf8(name);
        }
    }
}

// An earlier build of the program claimed a series' names with one read lock on a byte of the
// folder, at the FNV-1a hash of the prefix (ASCII letters in lower case), a zero byte and the
// extension, below 2^62; it refused its own start when another held a lock there.
class EarlierBuildClaim {
public:
    EarlierBuildClaim(const fs::path& folder, const std::string& prefix, const std::string& extension)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : prefix + '\0' + extension) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        place_ = static_cast<off_t>(hash & ((uint64_t{1} << 62) - 1));
    }
    ~EarlierBuildClaim() { ::close(fd_); }
    EarlierBuildClaim(const EarlierBuildClaim&) = delete;
    EarlierBuildClaim& operator=(const EarlierBuildClaim&) = delete;

    void take() { ASSERT_EQ(lock(F_OFD_SETLK, F_RDLCK).l_type, F_RDLCK); }
    // What the earlier build asked before it let its series run.
    bool sees_another() { return lock(F_OFD_GETLK, F_WRLCK).l_type != F_UNLCK; }

private:
    struct flock lock(int command, short type)
    {
        struct flock l {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        l.l_start = place_;
        l.l_len = 1;
        EXPECT_EQ(::fcntl(fd_, command, &l), 0);
        return l;
    }

    int fd_;
    off_t place_ = 0;
};

// The earlier build's series tells its prefix only: a series here whose names could meet those of
// that prefix, with any numbers, is refused. And the earlier build sees a series here under its
// own prefix and under each shorter prefix whose names could meet it.
TEST_F(SeriesClaims, AnEarlierBuildsClaimIsHonouredAndSeesThisBuilds)
{
    {
        EarlierBuildClaim earlier(dir.path(), "image", ".bmp");
        earlier.take();
        struct Case {
            NameSettings here;
            bool refused;
        };
        const Case cases[] = {
            {{L"Image", "plain"}, true},      // the same prefix, whatever the numbers
            {{L"IMAGE", "index+time"}, true}, // letter case aside
            {{L"Image_0", "plain"}, true},    // "Image" with an index writes Image_0.bmp
            {{L"Image_3", "time"}, true},     // "Image" with an index and a time stamp
            {{L"Image_3_4", "index"}, true},  // "Image" with a time stamp
            {{L"Imagex", "index"}, false},    // no number of "Image" is x
            {{L"Image_01", "plain"}, false},  // nor has a leading zero
            {{L"Image", "index", L"PNG"}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(describe_names(c.here));
            app::ImageSequence here;
            configure(here, c.here, L"Camera 1");
            EXPECT_EQ(starts(here, L""), !c.refused);
        }
    }

    app::ImageSequence here;
    configure(here, {L"Image_0", "plain"}, L"Camera 1");
    ASSERT_TRUE(starts(here, L""));
    for (const auto& [prefix, seen] : std::vector<std::pair<std::string, bool>>{
             {"image_0", true}, {"image", true}, {"imagex", false}, {"image_", false}}) {
        EarlierBuildClaim earlier(dir.path(), prefix, ".bmp");
        earlier.take();
        EXPECT_EQ(earlier.sees_another(), seen) << prefix;
    }
    // Two series of this build whose names never meet both run, though each holds the lock an
    // earlier build looks for under "Image".
    app::ImageSequence other;
    configure(other, {L"Image", "index+time"}, L"Camera 2");
    EXPECT_TRUE(starts(other, L""));
    here.stop();
    other.stop();
    EarlierBuildClaim earlier(dir.path(), "image", ".bmp");
    EXPECT_FALSE(earlier.sees_another());
}

} // namespace
