#pragma once

#include <string>

struct lua_State;

// How the library functions of overlay scripts reach a file by its name (io.open, io.lines,
// io.input, io.output, loadfile, dofile, package.searchpath and require's search).
// - A file name is read one way for all of them, the library's: a string, or a number turned
//   into its text in place, as lua_tolstring turns it (7 names the file "7", 7.5 the file
//   "7.5"); any other value is the library's argument error. A function that takes a file or a
//   name (io.input, io.output) takes a number for a name, as the library's does: a name read
//   another way would reach the library's own fopen, past every rule below.
// - What is at a name is looked at before it is opened: only a regular file is opened, without
//   waiting and close-on-exec; a named pipe, a device or a folder is refused without being
//   opened (opening a named pipe waits for a writer, and opening a device may change it).
namespace app::ScriptNamedFiles {

// Whether the argument is a file name (a string or a number), not a file or nothing.
bool isName(lua_State* L, int arg);
// The file name at the argument, read as above.
const char* name(lua_State* L, int arg);
// As name; nullptr for none or nil.
const char* optionalName(lua_State* L, int arg);

// Why a file is not opened: the text and the system's error number.
struct Failure {
    std::string reason;
    int code = 0;
};

// Whether the name may be opened: a regular file is there, or nothing is (opening then fails
// as the system says); otherwise false, with what is there for the failure.
bool mayOpen(const char* name, Failure& failure);

// Opens the regular file at the name with the flags of open(2) (without waiting, close-on-exec
// and not as a terminal; the descriptor answers as a blocking one); -1 with the failure when it
// is not a regular file or cannot be opened.
int openRegular(const char* name, int flags, Failure& failure);

} // namespace app::ScriptNamedFiles
