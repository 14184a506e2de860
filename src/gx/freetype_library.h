#pragma once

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
    // FT_New_Face at index 0; nullptr on failure.
    FT_FaceRec_* openFace(const std::string& path);
    void closeFace(FT_FaceRec_* face);

private:
    FT_LibraryRec_* handle_;
    std::mutex facesMutex_;
};

} // namespace cvngx
