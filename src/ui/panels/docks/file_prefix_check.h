#pragma once

#include <string>

namespace app::QtView {

// Whether a typed text can begin the names of the files a sequence writes, judged from the
// text alone (no disk work; it runs on every keystroke). Refused: an empty text, any of
// < > : " / \ | ? *, control characters, a trailing dot or blank, the device names CON, PRN,
// AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (in any case, also before a dot), "." and "..", and
// more than 255 bytes of UTF-8. The files are shared with other systems through removable
// media and network folders, so names those systems refuse are refused here too.
bool isUsableFilePrefix(const std::wstring& text);

} // namespace app::QtView
