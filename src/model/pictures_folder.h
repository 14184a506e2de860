#pragma once

#include <string>

namespace app {

// The user's Pictures folder (the XDG one) is where sequences and saved images go until the user
// chooses another, and a fresh account may not have it. When `folder` is that folder and nothing
// is there, it is created with its missing parents; any other folder is the user's choice and is
// never created behind their back. A failure is logged, not thrown: the caller then meets the
// missing folder as it would have and reports it. True when the folder was created.
bool create_default_pictures_folder(const std::wstring& folder);

// Whether the folder is the user's Pictures folder (the XDG one), compared as paths. Nothing is
// thrown.
bool is_pictures_folder(const std::wstring& folder);

// Whether pictures can be saved into the folder: it is a folder, or a link to one, and can be
// listed. A link that points nowhere is no folder. Nothing is thrown.
bool is_usable_folder(const std::wstring& folder);

// A save that a kill cut short leaves its temporary file beside the user's pictures, up to the
// size of a picture each. The start clears each folder pictures are saved to (the Pictures
// folder, the image folder, each device's sequence folder), once per run, leaving what another
// instance is still writing and what was written since this run began. Nothing is thrown.
void sweep_picture_folder(const std::wstring& folder);

} // namespace app
