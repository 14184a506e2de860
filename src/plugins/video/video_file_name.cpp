#include "plugins/video/video_file_name.h"

namespace MedFoundVideo {

void replace_extension(std::wstring& path, std::wstring_view extension)
{
    const size_t slash = path.rfind(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring_view name = std::wstring_view(path).substr(start);
    if (name != L"." && name != L"..") {
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring_view::npos)
            path.erase(start + dot);
    }
    path.append(extension);
}

} // namespace MedFoundVideo
