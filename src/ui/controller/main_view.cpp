#include "ui/controller/main_view.h"

#include <stdexcept>

namespace app {

// An implementation that does not answer these fails loudly instead of answering wrongly.
bool IMainView::showMessageBoxYesNo(const std::wstring&, const std::wstring&)
{
    throw std::runtime_error("showMessageBoxYesNo: not implemented.");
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
