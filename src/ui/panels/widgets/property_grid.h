#pragma once

#include <QtWidgets/QFrame>

#include <string>

class QGridLayout;
class QLabel;

namespace app::QtView {

// The two-column grid every panel shows its values in: a label on the left, an editing widget
// on the right, one row each. Rows are appended; an empty stretching row behind the last one
// keeps them at the top.
class PropertyGrid : public QFrame {
public:
    explicit PropertyGrid(QWidget* parent = nullptr);

    QGridLayout* gridLayout() const { return layout_; }

    // Columns: left gap, labels, middle gap, widgets, right edge.
    static constexpr int LabelColumn = 1;
    static constexpr int WidgetColumn = 3;
    static constexpr int RowHeight = 40;

private:
    QGridLayout* layout_;
};

// A row label: right-aligned, word-wrapped, a child of the grid.
QLabel* makeRowLabel(PropertyGrid* grid, const std::wstring& text);

// Puts label and widget into the next row and grows the grid's minimum size to hold it.
void placeRow(PropertyGrid* grid, QLabel* label, QWidget* widget);

} // namespace app::QtView
