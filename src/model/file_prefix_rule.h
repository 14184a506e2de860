#pragma once

#include <string>

namespace app {

// Whether a text can begin the names of the files a sequence writes, judged from the text alone
// (no disk work; the settings dock asks on every keystroke). Refused: an empty text, any of
// < > : " / \ | ? *, control characters, a trailing dot or blank, the device names CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (in any case, also before a dot), "." and "..", and
// more than 255 bytes of UTF-8. The files are shared with other systems through removable
// media and network folders, so names those systems refuse are refused here too. The dock and
// the reading of a device's sequence file apply the same rule.
bool is_usable_file_prefix(const std::wstring& text);

} // namespace app
