/*
 * Shortens an over-long last path element to a beginning, a hash mark and an ending. The mark
 * hashes the whole name, so names that differ only in the dropped middle still come out apart.
 */
#include "helper/file_name_limit.h"

#include <fmt/format.h>

namespace helper {

namespace {

// The part of the name kept at its end.
constexpr size_t kept_ending = 64;

bool continues_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

uint64_t fnv1a_64(std::string_view bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, a signed char above 0x7F would sign-extend and flip the hash's upper
        // bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string fit_file_name(std::string_view name, size_t limit)
{
    if (name.size() <= limit)
        return std::string(name);
    const std::string mark = fmt::format("~{:016x}", fnv1a_64(name));
    // No room for any of the name: a limit of 5 gives "~" and four digits.
    if (limit <= mark.size())
        return mark.substr(0, limit);
    const size_t room = limit - mark.size();
    // The ending first, as it tells the kind of file; it starts on a character.
    size_t ending = std::min(kept_ending, room / 2);
    size_t from = name.size() - ending;
    while (from < name.size() && continues_character(name[from]))
        ++from;
    // Bytes skipped here go to the beginning. With limit 255, room is 238: 64 and 174.
    ending = name.size() - from;
    // The beginning ends before a character.
    size_t beginning = room - ending;
    // Tests the first byte left out, in range as beginning < limit < name.size().
    while (beginning > 0 && continues_character(name[beginning]))
        --beginning;
    std::string fitted;
    fitted.reserve(beginning + mark.size() + ending);
    fitted.append(name.substr(0, beginning)).append(mark).append(name.substr(from));
    return fitted;
}

std::filesystem::path fit_path(const std::filesystem::path& path)
{
    const std::string& whole = path.native();
    const size_t slash = whole.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (whole.size() - start <= file_name_limit)
        return path;
    return std::filesystem::path(whole.substr(0, start) + fit_file_name(std::string_view(whole).substr(start)));
}

} // namespace helper
