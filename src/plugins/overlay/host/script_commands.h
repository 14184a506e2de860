#pragma once

#include <chrono>

#include <sys/types.h>

// The commands of overlay scripts' pipes (io.popen). Each runs as "/bin/sh -c command", as the
// C library's popen runs it, but in a process group of its own, so that a command that a script
// no longer holds can be ended whole: what its shell started in its group goes too, whether the
// shell still runs or has ended (a job put in the background with "&", "nohup" or "( ... & )"). A
// process that leaves the group on purpose (setsid, a daemon) is the user's and runs on.
//
// A script that is closed (switched off, reloaded, switched off and on again, its device closed,
// the program closing) does not wait for its commands: their pipes are closed, which a command
// sees as the end of its input or of its output, and the reaper, a thread of the process, gives
// each group Grace to end by itself, then asks it to end (SIGTERM), makes it end after Grace more
// (SIGKILL), and reaps the shell. A script that closes a pipe itself waits for the command's
// shell, and what the shell left in its group goes the same way. The shell is reaped only once
// its group has ended: until then the group's id, which is the shell's process id, cannot be
// given to another program. The program's end waits for the reaper, so no group of a command a
// script started outlives the program by more than that.
namespace app::ScriptCommands {

inline constexpr std::chrono::seconds Grace{1};

// Starts the command with one end of a pipe as its standard output (reading) or standard input
// (writing), in a process group of its own, with SIGPIPE at its default action (a command whose
// reader went away ends as in a shell). The other end is the program's: close-on-exec, in `end`.
// Returns the command's process id, or -1 with errno set.
pid_t start(const char* command, bool reading, int& end);

// Runs the command as os.execute does, "/bin/sh -c command" with the program's standard streams,
// in the program's own process group (the terminal's Ctrl-C reaches it, as it reaches a command a
// shell runs), and waits for it. Unlike the C library's system, it leaves the program's own signal
// actions alone: system ignores SIGINT and SIGQUIT in the whole process while it waits, so that
// the program would not hear the user's Ctrl-C. The command gets the default action of every
// signal the program catches (an ignored one stays ignored, as nohup meant). Returns the status as
// waitpid gives it, or -1 with errno set.
int run(const char* command);

// Waits for the command's shell to end (its pipe closed before), and hands what it left in its
// group to the reaper: the shell's status as waitpid gives it, or -1 with errno set.
int waitFor(pid_t command);

// Hands the command (its pipe closed before) to the reaper: its group ends by itself within
// Grace, or is ended. Returns at once.
void endAway(pid_t command);

// Makes the reaper now: a process-wide object whose end hands commands over (the closing of
// interpreters) calls this first, so that the reaper, made before it, ends after it.
void standBy();

// Returns once every command handed over has ended and been reaped (each within its grace and
// its end, as ever), as the program's end waits for them among the static objects. An end that
// runs no destructor (by a signal's default action, or by _exit) calls it first: the jobs the
// commands' shells left would otherwise run on.
void finish();

namespace test_seams {
// The grace of commands handed over from now on; 0 puts back Grace. A test of what a command
// does in its grace makes it long, so that it does not depend on how fast the machine runs it.
void set_grace(std::chrono::milliseconds grace);
} // namespace test_seams

} // namespace app::ScriptCommands
