/*
 * Builds a grid of label and widget rows. The constructor sets up the columns and one empty
 * stretching row; makeRowLabel creates a label, and placeRow puts it with its widget into that
 * empty row and opens a new one behind it.
 */
#include "ui/panels/widgets/property_grid.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace app::QtView {

namespace {

struct Column {
    int stretch;
    int minimumWidth;
};

constexpr Column Columns[] = {
    {0, 4},   // left gap
    {4, 128}, // labels
    {0, 8},   // middle gap
    {8, 196}, // widgets
    {0, 0},   // right edge
};

constexpr int TrailingRowStretch = 2;

} // namespace

PropertyGrid::PropertyGrid(QWidget* parent) : QFrame(parent), layout_(new QGridLayout(this))
{
    layout_->setSpacing(0);
    layout_->setContentsMargins(8, 8, 8, 8);
    for (int c = 0; c < static_cast<int>(std::size(Columns)); ++c) {
        layout_->setColumnStretch(c, Columns[c].stretch);
        layout_->setColumnMinimumWidth(c, Columns[c].minimumWidth);
    }
    layout_->setRowStretch(0, TrailingRowStretch);
}

QLabel* makeRowLabel(PropertyGrid* grid, const std::wstring& text)
{
    auto* label = new QLabel(QString::fromStdWString(text), grid);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setContentsMargins(0, 4, 0, 4);
    // Ignoring the size hint leaves the width to the column, so a long text wraps instead of
    // widening it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setWordWrap(true);
    label->show();
    return label;
}

void placeRow(PropertyGrid* grid, QLabel* label, QWidget* widget)
{
    QGridLayout* layout = grid->gridLayout();
    // The last row is the empty stretching one; the new row takes its place.
    const int r = layout->rowCount() - 1;
    layout->setRowMinimumHeight(r, PropertyGrid::RowHeight);
    layout->setRowStretch(r, 0);
    // Naming row r + 1 makes the layout grow by one row, which the next call finds as its last.
    layout->setRowStretch(r + 1, TrailingRowStretch);
    layout->addWidget(label, r, PropertyGrid::LabelColumn);
    layout->addWidget(widget, r, PropertyGrid::WidgetColumn);
    layout->update();
    // The empty row counts too: the first placed row gives 2 * 40 - 24 = 56, the second 96.
    grid->setMinimumSize(300, layout->rowCount() * PropertyGrid::RowHeight - 24);
}

} // namespace app::QtView
