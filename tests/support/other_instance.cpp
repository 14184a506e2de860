/*
 * Starts a helper program with its standard input and output joined to two pipes and follows it
 * through them. Closing the input pipe is the signal to end; output is cut into lines through a
 * buffer kept between calls. The child is reaped once, by kill or exitCode, whichever comes first,
 * and the recorded status answers later calls.
 */
#include "support/other_instance.h"

#include "support/fixtures.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

OtherInstance::OtherInstance(const std::vector<std::string>& arguments)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting our ends: holding a copy of in[1], it would
    // never see its input close. The dup2 copies made below lack the flag and survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("OtherInstance: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = (bin_directory() / "dodadar_other_instance").string();
    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once owned is complete, since growing it would move the strings.
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("OtherInstance: " + program + " did not start");
    }
}

OtherInstance::~OtherInstance()
{
    // Told to end, it finishes what it started; one that does not is ended.
    if (input_ >= 0)
        ::close(input_);
    exitCode();
    kill();
    if (output_ >= 0)
        ::close(output_);
}

std::string OtherInstance::line(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // With "ready\nfi" buffered, this returns "ready" and keeps "fi" for the next call.
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string said = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return said;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked before poll, which would take a negative timeout as no limit.
        if (left.count() <= 0 || output_ < 0)
            return {};
        pollfd p{output_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char chunk[256];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the writing end has closed; a last piece without a newline stays in the
        // buffer and is not returned.
        if (n <= 0)
            return {};
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::string OtherInstance::end()
{
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    return line();
}

void OtherInstance::kill()
{
    // Once reaped, the process id may belong to another process, so it must not be signalled.
    if (pid_ <= 0 || reaped_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = -1;
}

int OtherInstance::exitCode()
{
    if (pid_ <= 0)
        return -1;
    if (reaped_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while the child runs, hence the 20 ms polling. On timeout reaped_ stays
        // false, so kill() can still end it.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (done < 0 && errno != EINTR)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

} // namespace testsupport
