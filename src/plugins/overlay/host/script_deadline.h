#pragma once

#include <chrono>

namespace app {
struct ScriptCallRecord;
}

// The deadline of an entry into a script. One instruction of a script can take milliseconds (a
// comparison of two long strings, a concatenation, a conversion of a long numeral), so counting
// instructions says nothing about time: at the deadline the script has to stop at its next
// instruction, whatever each one costs. One thread of the process keeps the deadlines of all
// entries; at an entry's deadline it sets the record's timeUp and interrupts the entry's thread
// with a signal, whose handler, on that thread and so never beside the interpreter, switches the
// count hook of every interpreter thread the entry may be running to every instruction.
// (lua_sethook is the one function of the interpreter meant to be called so, asynchronously.)
// The timer itself never touches an interpreter.
namespace app::ScriptDeadline {

// Keeps the deadline of the entry that begins on the calling thread. Until disarm, the record
// stays where it is and its `running` threads alive; the count hook is record.hook.
void arm(ScriptCallRecord& record, std::chrono::steady_clock::time_point deadline);
// Ends the entry's deadline, on the thread that armed it. Once it returns, the timer no longer
// touches the record, and no interruption of this thread reaches its interpreter.
void disarm(ScriptCallRecord& record);

// Switches the count hook of the entry's running threads to every instruction; on the entry's
// thread only.
void everyInstruction(ScriptCallRecord& record);

// Whether the deadline can interrupt an entry that begins now at once: a signal was free for it,
// its handler is still ours (a library loaded later, a crash reporter, may have put its own in
// its place; that is said once in the log) and nothing holds the signal back. Without, the count
// hook has to look at timeUp as well. Asked at each entry, before it is armed.
bool interrupts();

namespace test_seams {
// The signal the deadline interrupts with, 0 when none was free.
int signal();
// ThreadSanitizer holds the signal back until the thread next calls into the C library, so in
// that build an entry also keeps its count hook (interrupts answers false), unless a test whose
// script calls into the C library as it loops asks for the signal alone, as in every other build.
void set_signal_alone_under_the_sanitizer(bool alone);
} // namespace test_seams

} // namespace app::ScriptDeadline
