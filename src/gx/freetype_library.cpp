/*
 * Owns the process's FreeType handle and opens font faces on it from file bytes held in memory. A
 * face and its bytes are added and removed as a pair, under one mutex that also serialises the
 * FreeType calls made for them. The file is read before that mutex is taken, so a slow read does
 * not hold up other threads.
 */
#include "gx/freetype_library.h"

#include "helper/read_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <stdexcept>
#include <utility>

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
    std::optional<std::string> bytes = helper::read_file(path, helper::read_cap::font);
    if (!bytes)
        return nullptr;
    // The string gets its own heap object so that data() keeps its address when the pointer moves
    // into the map.
    auto file = std::make_unique<const std::string>(std::move(*bytes));
    std::lock_guard lock(facesMutex_);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(handle_, reinterpret_cast<const FT_Byte*>(file->data()), static_cast<FT_Long>(file->size()), 0,
                           &face) != 0)
        return nullptr;
    faceFiles_.emplace(face, std::move(file));
    return face;
}

void FreeTypeLibrary::closeFace(FT_FaceRec_* face)
{
    if (!face)
        return;
    std::lock_guard lock(facesMutex_);
    FT_Done_Face(face);
    // The bytes go after the face that reads them.
    faceFiles_.erase(face);
}

} // namespace cvngx
