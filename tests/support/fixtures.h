#pragma once

// Small fixtures shared by the tests of every layer.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "dodadar-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Switches the C and C++ global locale (all categories) and puts the old one back. Tests that
// touch numbers run once more under "de_DE.UTF-8", where the decimal separator is a comma.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    std::locale oldGlobal_;
    bool ok_ = false;
};

// Collects the messages of the default logger while it lives (level and text), and removes its
// sink again on destruction.
class LogCapture {
public:
    struct Line {
        int level; // spdlog::level::level_enum
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    // Number of lines at the given level (spdlog::level::err and so on).
    size_t count(int level) const;
    bool contains(const std::string& fragment) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<spdlog::sinks::sink> sink_;
};

// The text a function writes to stdout or stderr, captured at the file-descriptor level so
// that printf and std::cout are both caught.
class CaptureFd {
public:
    explicit CaptureFd(int fd); // 1 or 2
    ~CaptureFd();
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    // Ends the capture (idempotent) and returns everything written.
    std::string finish();

private:
    int fd_;
    int saved_ = -1;
    std::filesystem::path file_;
    std::string text_;
    bool done_ = false;
};

// A one-shot signal between threads. wait gives up after a generous while, so a broken test
// fails instead of hanging.
class Event {
public:
    void set()
    {
        std::lock_guard lock(m_);
        set_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [this] { return set_; });
    }
    void reset()
    {
        std::lock_guard lock(m_);
        set_ = false;
    }
    bool is_set()
    {
        std::lock_guard lock(m_);
        return set_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// A file's bytes exactly as they are on disk (empty when it cannot be read), and writing them
// so: no line-end translation either way.
std::string read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

// The folder that holds the test programs (build tree's bin/).
std::filesystem::path bin_directory();

} // namespace testsupport
