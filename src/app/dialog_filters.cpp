/*
 * Builds the filter texts of file dialogs and works out names from what was chosen in them. A
 * filter list pairs each shown entry with an extension, which is looked up again by the entry's
 * text. The path functions share one rule for where an extension begins, and they work on strings
 * alone, without touching the disk.
 */
#include "app/dialog_filters.h"

#include "helper/static_tables.h"

namespace application {

namespace {

// Where the file name begins: after the last separator.
size_t fileNameStart(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// The position of the dot of the file name's extension, or npos: a dot inside the file name,
// not its first character (".profile" is a name, not an extension).
size_t extensionDot(const std::wstring& path)
{
    const size_t start = fileNameStart(path);
    const size_t dot = path.find_last_of(L'.');
    // In "/a.b/shot" the last dot is at 2, before the name's start at 5, so it belongs to the
    // folder.
    if (dot == std::wstring::npos || dot <= start || dot + 1 == path.size())
        return std::wstring::npos;
    return dot;
}

// A name typed with a dot at its end ("shot.") takes the extension in place of that dot.
std::wstring withoutTrailingDots(const std::wstring& path)
{
    const size_t start = fileNameStart(path);
    size_t end = path.size();
    // Stops after the name's first character, so a name of dots alone keeps one.
    while (end > start + 1 && path[end - 1] == L'.')
        --end;
    return path.substr(0, end);
}

} // namespace

std::wstring FilterList::text() const
{
    std::wstring joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            joined += L";; ";
        joined += entries[i];
    }
    return joined;
}

// Entries and patterns must keep the same length and order, as the index links them. An unknown
// entry gives an empty string.
std::wstring FilterList::patternOf(const std::wstring& entry) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == entry)
            return patterns[i];
    }
    return {};
}

FilterList buildFilterList(const std::wstring& combinedName, const std::vector<FileFilter>& filters)
{
    FilterList list;
    if (filters.empty())
        return list;
    if (filters.size() >= 2) {
        std::wstring patterns;
        for (const auto& [name, pattern] : filters) {
            if (!patterns.empty())
                patterns += L' ';
            patterns += L'*' + pattern;
        }
        list.entries.push_back(combinedName + L" (" + patterns + L")");
        // The combined entry, such as "Images (*.png *.jpg)", needs a pattern of its own to keep
        // the indexes paired; the first filter's stands for it.
        list.patterns.push_back(filters.front().second);
    }
    for (const auto& [name, pattern] : filters) {
        list.entries.push_back(name + L" (*" + pattern + L")");
        list.patterns.push_back(pattern);
    }
    // Spelt exactly as the loop spells the first single filter, so that it matches an entry.
    list.selected = filters.front().first + L" (*" + filters.front().second + L")";
    return list;
}

std::wstring completeSavedName(const std::wstring& path, const std::wstring& pattern)
{
    // Any typed extension is kept: with ".png", "shot.txt" stays, while "shot" and "shot." become
    // "shot.png".
    if (path.empty() || extensionDot(path) != std::wstring::npos)
        return path;
    return withoutTrailingDots(path) + pattern;
}

std::vector<std::wstring> imageFilterEntries()
{
    std::vector<std::wstring> entries = ImageFileFilters;
    entries.push_back(L"All Files (*)");
    return entries;
}

std::wstring imageExtensionOf(const std::wstring& entry)
{
    if (entry == L"PNG Files (*.png)")
        return L".png";
    if (entry == L"JPEG Files (*.jpg)")
        return L".jpg";
    // Also the answer for "All Files (*)".
    return L".bmp";
}

std::wstring withImageExtension(const std::wstring& path, const std::wstring& extension)
{
    // Unlike completeSavedName, this replaces an extension: "shot.png" with ".jpg" becomes
    // "shot.jpg".
    const size_t dot = extensionDot(path);
    const std::wstring stem = dot == std::wstring::npos ? withoutTrailingDots(path) : path.substr(0, dot);
    return stem + extension;
}

std::wstring folderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return {};
    // For "/shot.png" the part before the slash is empty, so the root is named explicitly.
    return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

std::string replaceDataPath(std::string text, const std::string& dataDirectory)
{
    static const std::string placeholder = "_DATA_PATH_";
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), dataDirectory);
        // Continues after the inserted text, so a directory that itself contains the placeholder
        // is not expanded endlessly.
        at += dataDirectory.size();
    }
    return text;
}

} // namespace application
