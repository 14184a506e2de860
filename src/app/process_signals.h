#pragma once

// The signals that end a program on Linux, taken into the event loop, and the broken pipe that
// would end it from a script's write.

#include <QtCore/QObject>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace application {

// A write to a pipe whose reader has gone (a script's command that ended, a terminal's reader)
// fails with EPIPE instead of ending the program: the writer hears of it and goes on. For the
// whole process; called first thing.
//
// Caught by a handler that does nothing rather than ignored: an ignored signal stays ignored in
// every program the process starts (a script's commands, xdg-open, a restarted instance), while
// a caught one goes back to its default there by itself.
void ignore_broken_pipes();

// SIGINT (Ctrl-C in the terminal), SIGTERM (kill, the end of the session) and SIGHUP (the
// terminal closed) reach the event loop as a request to end the program, as Qt's documentation
// on Unix signals shows: the handler writes the signal's number into a pipe, whose other end a
// socket notifier reads on the GUI thread, where `received` is called with the first one.
//
// A signal the program was started with ignored stays ignored: nohup ignores SIGHUP so that the
// program outlives its terminal, and a shell without job control ignores SIGINT in its background
// jobs so that the terminal's Ctrl-C does not reach them.
//
// The same signal again is the user in a hurry (Ctrl-C twice, kill twice): the handler itself
// ends the process at once by it, whatever the GUI thread is doing (a script's render that holds
// it, the close without a display); what was finished by then is kept. Only one that comes within
// `together` of the one before is the same request, as the kernel keeps one of a signal still
// pending (a tool such as timeout sends its signal to the program and to its group at once). A
// different signal after the first says again that the program should end, and joins the close
// under way: the end of a desktop session sends SIGHUP right after its SIGTERM (systemd's
// SendSIGHUP), and a shell passes its terminal's hang-up on to its jobs. SIGHUP is never the user
// in a hurry: a second one says again that the terminal has gone.
//
// One at a time, made and destroyed on the GUI thread while a QCoreApplication exists. Destroyed
// before a signal came, it gives the signals back the actions they had before; after one, the
// handler stays for the rest of the program's end, which a repeated signal still cuts short.
class EndSignals : public QObject {
public:
    using Received = std::function<void(int signal)>;

    explicit EndSignals(Received received);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal that asked the program to end; 0 while none did.
    int first() const { return first_; }

    // The signals it takes, unless the program was started with them ignored.
    static constexpr int taken[] = {SIGINT, SIGTERM, SIGHUP};
    // A repeat that comes this soon after the one before is the same request.
    static constexpr std::chrono::milliseconds together{200};

private:
    void readSignals();

    Received received_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int first_ = 0;
};

namespace test_seams {
// How soon a repeat counts as the same request, from now on; a negative value puts back
// EndSignals::together.
void set_together(std::chrono::milliseconds together);
} // namespace test_seams

// Ends the process by the signal with its default action, as a shell expects of a program a
// signal ended: a script that ran the program stops at Ctrl-C as it stops for any other command.
// No destructor runs after it (nor would one under live threads). Never returns.
[[noreturn]] void end_by_signal(int signal);

} // namespace application
