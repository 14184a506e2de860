#pragma once

struct lua_State;

// The io library as overlay scripts have it: nothing a script reads or opens can hold its
// thread (the live view's paint, a frame thread) waiting for another program. Files open as the
// program's own reader opens them: without waiting, and only a regular file (a named pipe, a
// device or a folder is refused with an error, for reading and for writing). io.open,
// io.lines, io.input and io.output open file names this way, whatever form the name has
// (ScriptNamedFiles: io.output(7) opens the file "7"). Standard input, which a start
// from a terminal leaves open, reads as end of file (for debug.debug too). io.popen runs its
// command in a process group of its own (ScriptCommands); closing its file waits for the command
// where the script closes it (close, io.close, a to-be-closed variable), and a pipe that the
// collector finds, or that is closed with the script, is let go without waiting. The files' own
// functions work as the library has them (reads: ScriptFileReads).
//
// A script holds at most MaxOpenFiles files at a time (its standard input, those it opens,
// io.tmpfile's, io.popen's pipes and the default input and output it names), each a descriptor
// of the program's: a script that opens files and keeps them would otherwise take every
// descriptor of the program, which then cannot save an image or its settings. A file counts
// until it is closed, by the script or by the collector once the script no longer holds it; at
// the bound, the script's garbage is collected in full before an open is refused. Past that,
// opening fails as when the system refuses a file ("Too many open files"). A script's files
// close with it.
namespace app::ScriptFiles {

inline constexpr int MaxOpenFiles = 64;

// Replaces those functions in the opened io library of L.
void install(lua_State* L);

} // namespace app::ScriptFiles
