/*
 * Guards that change something the whole process sees, such as an environment variable, the
 * locale, the default logger's sinks or a file descriptor, and undo it in their destructors. The
 * environment, locale and descriptor guards put back what they found at construction, so two over
 * the same thing must end in reverse order. Log messages pass through a sink into a locked list,
 * while descriptor output passes through a temporary file that is read when the capture ends.
 */
#include "support/fixtures.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir(const std::string& prefix)
{
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path candidate = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // False means the name exists or the call failed; both lead to another random name, so
        // path_ is only ever a folder made here.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name))
{
    // Copied before setenv, which may invalidate the pointer; an unset variable leaves old_
    // without a value, so the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedLocale::ScopedLocale(const char* name)
{
    // A null name only queries; the result is copied because the next setlocale may overwrite it.
    if (const char* old = std::setlocale(LC_ALL, nullptr))
        old_ = old;
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    if (ok_) {
        try {
            // Throws when the C++ library rejects a name the C library accepted; ok_ then turns
            // false, while the C locale stays switched until destruction.
            std::locale::global(std::locale(name));
        } catch (const std::exception&) {
            ok_ = false;
        }
    }
}

ScopedLocale::~ScopedLocale()
{
    // The C++ locale first: making a named locale global sets the C locale too, which would
    // otherwise undo the C locale put back.
    std::locale::global(oldGlobal_);
    std::setlocale(LC_ALL, old_.c_str());
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

namespace {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(std::shared_ptr<LogCapture::State> state) : state_(std::move(state)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::shared_ptr<LogCapture::State> state_;
};

} // namespace

void CaptureSink::sink_it_(const spdlog::details::log_msg& msg)
{
    // The mutex in base_sink covers only the sink; this one also keeps out readers, which reach
    // the list through state_.
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back({static_cast<int>(msg.level), std::string(msg.payload.begin(), msg.payload.end())});
}

LogCapture::LogCapture() : state_(std::make_shared<State>())
{
    sink_ = std::make_shared<CaptureSink>(state_);
    spdlog::default_logger()->sinks().push_back(sink_);
}

LogCapture::~LogCapture()
{
    auto& sinks = spdlog::default_logger()->sinks();
    std::erase(sinks, sink_);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> LogCapture::texts() const
{
    std::vector<std::string> out;
    // lines() returns a copy taken under the lock, so the loop runs without holding it.
    for (const auto& l : lines())
        out.push_back(l.text);
    return out;
}

size_t LogCapture::count(int level) const
{
    size_t n = 0;
    for (const auto& l : lines())
        n += l.level == level;
    return n;
}

bool LogCapture::contains(const std::string& fragment) const
{
    for (const auto& l : lines())
        if (l.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

CaptureFd::CaptureFd(int fd) : fd_(fd)
{
    // Text buffered before the capture must reach the old target, not the temporary file.
    std::fflush(nullptr);
    char name[] = "/tmp/dodadar-capture-XXXXXX";
    const int tmp = ::mkstemp(name);
    if (tmp < 0)
        throw std::runtime_error("cannot capture output");
    file_ = name;
    saved_ = ::dup(fd_);
    ::dup2(tmp, fd_);
    ::close(tmp);
}

CaptureFd::~CaptureFd()
{
    finish();
}

std::string CaptureFd::finish()
{
    if (done_)
        return text_;
    done_ = true;
    // Buffered text has to go out while fd_ still points at the temporary file, or the capture
    // would miss it.
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    text_ = read_file_bytes(file_);
    std::error_code ec;
    fs::remove(file_, ec);
    return text_;
}

std::string read_file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

fs::path bin_directory()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

} // namespace testsupport
