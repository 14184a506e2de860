#include "ui/panels/docks/file_prefix_check.h"

#include "model/file_prefix_rule.h"

namespace app::QtView {

bool isUsableFilePrefix(const std::wstring& text)
{
    // The same rule as for a prefix read from a device's sequence file.
    return app::is_usable_file_prefix(text);
}

} // namespace app::QtView
