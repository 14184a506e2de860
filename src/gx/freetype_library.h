#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace cvngx {

// FT_Init_FreeType; throws std::runtime_error "Failed to initialize FreeType.".
FT_LibraryRec_* initFreeType();
// FT_Done_FreeType on a handle that is not empty.
void releaseFreeType(FT_LibraryRec_* library);

// The one FreeType handle of the process. It is made on first need (a failure is tried again
// on the next request) and shared by every font, so it outlives every face, also at exit.
// FreeType lets faces of one handle be used on different threads as long as opening and
// closing faces is serialised, which this class does.
class FreeTypeLibrary {
public:
    static std::shared_ptr<FreeTypeLibrary> instance();

    explicit FreeTypeLibrary(FT_LibraryRec_* handle);
    ~FreeTypeLibrary();
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

    FT_LibraryRec_* handle() const { return handle_; }
    // The face at index 0 of the font file, read whole through the program's file reader (a
    // named pipe or a device at the path is refused, not waited on) and kept in memory for as
    // long as the face lives; nullptr when there is no file or FreeType does not take it.
    // Throws helper::file_read_error, naming the file and the reason, for a file that is there
    // but cannot be read.
    FT_FaceRec_* openFace(const std::string& path);
    void closeFace(FT_FaceRec_* face);

private:
    FT_LibraryRec_* handle_;
    std::mutex facesMutex_;
    // The bytes of each open face, which FreeType reads for as long as the face is open.
    std::map<FT_FaceRec_*, std::unique_ptr<const std::string>> faceFiles_;
};

} // namespace cvngx
