#pragma once

// Another instance of the program in a process of its own (dodadar_other_instance, beside the
// test programs), which records a file or runs a series as the program does and so claims the
// file or the names as the program does. What it says comes on lines; it ends what it started
// once it is told to end, and a process still running when the object goes is ended by its
// process id.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class OtherInstance {
public:
    // Starts it with the arguments ("record <file> <codec>", "series <folder> <prefix> <type>").
    explicit OtherInstance(const std::vector<std::string>& arguments);
    ~OtherInstance();
    OtherInstance(const OtherInstance&) = delete;
    OtherInstance& operator=(const OtherInstance&) = delete;

    // Its next line; empty when it ended or said nothing within the time (which only ends a
    // hang).
    std::string line(std::chrono::milliseconds patience = std::chrono::seconds(60));
    // Tells it to end what it started (its standard input closes) and waits for its last line.
    std::string end();
    // Ends it at once, as a crash or a kill would.
    void kill();
    // Its exit code once it ended; -1 when it was killed or did not end within a minute.
    int exitCode();

private:
    pid_t pid_ = -1;
    int input_ = -1;  // its standard input, written by us
    int output_ = -1; // its standard output, read by us
    std::string buffered_;
    int status_ = -1;
    bool reaped_ = false;
};

} // namespace testsupport
