#include "gx/freetype_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>

namespace cvngx {

FT_LibraryRec_* initFreeType()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::runtime_error("Failed to initialize FreeType.");
    return library;
}

void releaseFreeType(FT_LibraryRec_* library)
{
    if (library)
        FT_Done_FreeType(library);
}

std::shared_ptr<FreeTypeLibrary> FreeTypeLibrary::instance()
{
    static std::mutex mutex;
    // Released at exit; fonts that are still alive keep the handle until they go.
    static std::shared_ptr<FreeTypeLibrary> shared;
    std::lock_guard lock(mutex);
    if (!shared)
        shared = std::make_shared<FreeTypeLibrary>(initFreeType());
    return shared;
}

FreeTypeLibrary::FreeTypeLibrary(FT_LibraryRec_* handle) : handle_(handle) {}

FreeTypeLibrary::~FreeTypeLibrary()
{
    releaseFreeType(handle_);
}

FT_FaceRec_* FreeTypeLibrary::openFace(const std::string& path)
{
    std::lock_guard lock(facesMutex_);
    FT_Face face = nullptr;
    if (FT_New_Face(handle_, path.c_str(), 0, &face) != 0)
        return nullptr;
    return face;
}

void FreeTypeLibrary::closeFace(FT_FaceRec_* face)
{
    if (!face)
        return;
    std::lock_guard lock(facesMutex_);
    FT_Done_Face(face);
}

} // namespace cvngx
