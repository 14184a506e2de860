#pragma once

// What the dock tests share beside the kit's fixtures: a language for the scope of a test, the
// label text of a row, and a record of view events.

#include "helper/localization.h"
#include "helper/static_tables.h"
#include "ui/panels/widgets/property_grid.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <string>
#include <utility>

namespace dockstest {

// A language for the scope of a test; the one before comes back afterwards.
class ScopedLanguage {
public:
    // A language file of the data directory.
    explicit ScopedLanguage(const std::wstring& code) : saved_(current_language_state())
    {
        Localization::loadLanguageFile(code);
    }
    // A language made by the test.
    struct Made {};
    ScopedLanguage(Made, nlohmann::json language) : saved_(current_language_state())
    {
        set_language_state(std::move(language), L"test");
    }
    ~ScopedLanguage() { set_language_state(*saved_.json, saved_.code); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    LanguageState saved_;
};

// The label widget beside a widget of a property grid row.
inline QLabel* labelWidgetOf(QWidget* widget)
{
    auto* grid = widget ? qobject_cast<QWidget*>(widget->parent()) : nullptr;
    auto* layout = grid ? qobject_cast<QGridLayout*>(grid->layout()) : nullptr;
    if (!layout)
        return nullptr;
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(layout->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    QLayoutItem* item = layout->itemAtPosition(row, app::QtView::PropertyGrid::LabelColumn);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// The text of that label (empty when there is none).
inline std::wstring labelOf(QWidget* widget)
{
    const QLabel* label = labelWidgetOf(widget);
    return label ? label->text().toStdWString() : L"";
}

} // namespace dockstest
