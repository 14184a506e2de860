// Another instance of the program, as far as the tests need one: a process of its own that
// records a video file or runs an image series through the program's own classes, so that it
// claims the file or the names as the program does. Driven through its standard input and
// output: it says what it did on one line, keeps at it until its standard input closes, ends
// what it started and says so.
//
//   dodadar_other_instance record <file> <codec>       "recording" | "in use" | "failed: ..."
//   dodadar_other_instance series <folder> <prefix> <BMP|PNG|JPEG|TGA> [<numbers>]
//                                                       "running" | "refused: <holder>" | "failed: ..."
//   numbers: what follows the prefix, "index" (the default), "plain", "time", "index+time",
//   "date+time" or "index+date+time".
// After the standard input closes: "finished" (record) or "stopped" (series).

#include "helper/utf8.h"
#include "model/file_claims.h"
#include "model/image_sequence.h"
#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_writer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Until the test closes the pipe.
void wait_for_end_of_input()
{
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) != 0) {
    }
}

int record(const std::string& file, const std::string& codec)
{
    constexpr int width = 64, height = 48;
    std::vector<uint8_t> frame(size_t{width} * height * 4, 0x80);
    std::wstring path = helper::utf8_to_wide(file);
    try {
        MedFoundVideo::AviFile video(path, MedFoundVideo::AviCodec(codec), width, height, 30.0f);
        int64_t frames = 0;
        video.addFrame(frame.data(), width, height, width * 4, std::chrono::microseconds(0));
        ++frames;
        say("recording");
        wait_for_end_of_input();
        video.addFrame(frame.data(), width, height, width * 4, std::chrono::milliseconds(33 * frames));
        video.close(std::chrono::milliseconds(33 * (frames + 1)));
        say("finished");
        return 0;
    } catch (const avi_writer::file_in_use&) {
        say("in use");
        return 3;
    } catch (const std::exception& e) {
        say(std::string("failed: ") + e.what());
        return 2;
    }
}

int series(const std::string& folder, const std::string& prefix, const std::string& type, const std::string& numbers)
{
    app::ImageSequence sequence;
    sequence.deviceName = L"a camera of the other instance";
    app::SequenceViewData settings = sequence.getSettings();
    settings.targetDirectory = helper::utf8_to_wide(folder);
    settings.filenamePrefix = helper::utf8_to_wide(prefix);
    settings.imageFiletype = helper::utf8_to_wide(type);
    settings.indexEnabled = numbers.starts_with("index");
    settings.timestampEnabled = numbers.ends_with("time");
    settings.timestampFormat = numbers.find("date") != std::string::npos ? L"DD_MM_YY_HH_MM_SS" : L"HH_MM_SS";
    sequence.setSettings(settings);
    sequence.questionCallback = [](std::string, std::string) { return true; };
    try {
        sequence.start();
    } catch (const app::SeriesNamesTaken& e) {
        say("refused: " + (e.holder().empty() ? std::string("another instance") : helper::wide_to_utf8(e.holder())));
        return 3;
    } catch (const std::exception& e) {
        say(std::string("failed: ") + e.what());
        return 2;
    }
    say(sequence.isRunning() ? "running" : "failed: not running");
    wait_for_end_of_input();
    sequence.stop();
    say("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The encoder's chatter would fill the test's output.
    av_log_set_level(AV_LOG_ERROR);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "record")
        return record(args[1], args[2]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "series")
        return series(args[1], args[2], args[3], args.size() == 5 ? args[4] : "index");
    std::fprintf(stderr,
                 "usage: dodadar_other_instance record <file> <codec> | series <folder> <prefix> <type> [<numbers>]\n");
    return 1;
}
