/*
 * Forwards construction to the shared parameter dock, titled "Filter" when the caller gives no
 * title.
 */
#include "ui/panels/docks/qt_filter_settings_view.h"

namespace app {

QtFilterSettingsView::QtFilterSettingsView(QWidget* parent) : QtFilterSettingsView(L"Filter", parent) {}

QtFilterSettingsView::QtFilterSettingsView(const std::wstring& title, QWidget* parent)
    : QtView::QtParameterViewBase(title, parent)
{
}

} // namespace app
