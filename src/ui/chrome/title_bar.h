#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace app::QtView {

// The frameless main window's own title bar: the application icon, quick-access buttons on the
// left and right, the window title, and minimise, maximise and close. Dragging it moves the
// window, a double click maximises or restores it; a 5-pixel band at its left, top and right
// edges is left to the window's edge resizing.
class QTitleBar : public QWidget {
public:
    enum Side : int32_t { Left = 0, Right = 1 };

    // The window is the parent; it must not be null (std::invalid_argument).
    explicit QTitleBar(QWidget* window);

    // Places a quick-access button: left ones right after the icon and the leading run of left
    // buttons, right ones just before the window buttons. The bar owns it from then on.
    void addButton(QToolButton* button, int32_t side);

    QLabel* titleLabel() const { return title_; }
    QToolButton* minimizeButton() const { return minimize_; }
    QToolButton* maximizeButton() const { return maximize_; }
    QToolButton* closeButton() const { return close_; }

    // The layout index at which a button of that side goes, given the sides added so far and
    // the number of layout items.
    static int insertionIndex(const std::vector<int32_t>& sides, int itemCount, int32_t side);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleMaximized();

    bool dragAllowed_ = false;
    bool skipNextMove_ = false;
    std::vector<int32_t> sides_;
    QWidget* window_;
    QPoint dragOffset_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* minimize_;
    QToolButton* maximize_;
    QToolButton* close_;
    QHBoxLayout* layout_;
};

} // namespace app::QtView
