#pragma once

// The signals that end a program on Linux, taken into the event loop, and the broken pipe that
// would end it from a script's write.

#include <QtCore/QObject>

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
// on Unix signals shows: the handler only writes the signal's number into a pipe, whose other end
// a socket notifier reads on the GUI thread, where `received` is called with it. Taking the first
// one gives SIGINT and SIGTERM back their default action, so that another one ends the program at
// once, whatever it is doing: what was finished by then is kept. Those that came before the loop
// took the first are one request with it, as the kernel keeps one of a signal still pending.
//
// A later SIGHUP changes nothing: it says again that the terminal or the session has gone, and
// never that the user is in a hurry. The end of a desktop session sends it right after its
// SIGTERM (systemd's SendSIGHUP), and a shell passes its terminal's hang-up on to its jobs: the
// close those began must not be cut short by it.
//
// One at a time, made and destroyed on the GUI thread while a QCoreApplication exists.
// Destroyed before a signal came, it gives the signals back the actions they had before.
class EndSignals : public QObject {
public:
    using Received = std::function<void(int signal)>;

    explicit EndSignals(Received received);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal that asked the program to end; 0 while none did.
    int first() const { return first_; }

    // The signals it takes.
    static constexpr int taken[] = {SIGINT, SIGTERM, SIGHUP};

private:
    void readSignals();

    Received received_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    int first_ = 0;
};

// Ends the process by the signal with its default action, as a shell expects of a program a
// signal ended: a script that ran the program stops at Ctrl-C as it stops for any other command.
// No destructor runs after it (nor would one under live threads). Never returns.
[[noreturn]] void end_by_signal(int signal);

} // namespace application
