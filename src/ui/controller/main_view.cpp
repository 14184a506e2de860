#include "ui/controller/main_view.h"

#include "ui/dialogs/busy_dialog.h"

#include <stdexcept>

namespace app {

// An implementation that does not answer these fails loudly instead of answering wrongly.
bool IMainView::showMessageBoxYesNo(const std::wstring&, const std::wstring&)
{
    throw std::runtime_error("showMessageBoxYesNo: not implemented.");
}

void IMainView::waitWithProgress(const std::wstring& text, const std::function<bool()>& done)
{
    waitWithBusyDialog(nullptr, text, done);
}

std::vector<cvngx::Rect> IMainView::screenAreas()
{
    return {};
}

IMenuButton* IMainView::addQuickAccessButton(const std::wstring&, const std::wstring&)
{
    throw std::runtime_error("Not implemented");
}

} // namespace app
