#pragma once

#include "helper/application_context.h"

#include <string>
#include <vector>

// The file-type rules of the application context's file dialogs, apart from the dialogs.
namespace application {

// A dialog's filter list: the entries in order, the pattern each entry stands for (an
// extension with its dot) and the entry selected at first.
struct FilterList {
    std::vector<std::wstring> entries;
    std::vector<std::wstring> patterns;
    std::wstring selected;

    // The entries as the Qt dialog takes them, separated by ";; ".
    std::wstring text() const;
    // The pattern of an entry; empty for a text that is no entry.
    std::wstring patternOf(const std::wstring& entry) const;
};

// For two or more filters the list starts with a combined entry, "Image Files (*.bmp *.png)",
// which stands for the first filter's pattern; then one entry per filter, "BMP (*.bmp)". The
// first filter's own entry is selected. No filters: an empty list with nothing selected.
FilterList buildFilterList(const std::wstring& combinedName, const std::vector<FileFilter>& filters);

// A saved file's name: the pattern is appended when the file name itself (not a folder on the
// way to it) has no extension; a name with one stays as typed.
std::wstring completeSavedName(const std::wstring& path, const std::wstring& pattern);

// The four entries of the image-save dialog, in order, and the extension each one gives the
// chosen name (".bmp" for all files).
std::vector<std::wstring> imageFilterEntries();
std::wstring imageExtensionOf(const std::wstring& entry);
// The chosen name with its extension replaced by (or, without one, given) the extension.
std::wstring withImageExtension(const std::wstring& path, const std::wstring& extension);

// The folder part of a chosen path (without the last separator); empty for a bare name.
std::wstring folderOf(const std::wstring& path);

// The style sheet's text with every "_DATA_PATH_" replaced by the data directory.
std::string replaceDataPath(std::string text, const std::string& dataDirectory);

} // namespace application
