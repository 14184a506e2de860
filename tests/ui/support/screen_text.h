#pragma once

// A text as the screen shows it. A widget's own account of its text (its text(), its paint into
// memory) says nothing of what a frame too narrow, a scroll area or a window's edge lets the
// user see; the screen shot does.

#include <QtCore/QString>
#include <QtGui/QImage>

class QWidget;

namespace uitest {

// Whether the screen shot shows the whole text within the widget's place on the screen. The text
// is cut where a line may break (as the word wrap cuts it); each piece, drawn in the widget's
// font in the colours the screen shows there, must stand in that place, each after the one before
// in reading order (to its right on the same line, or on a line below). When it is not shown
// whole, `missing` (when given) gets the first piece not found.
bool showsTextWhole(const QImage& shot, const QWidget& widget, const QString& text, QString* missing = nullptr);

} // namespace uitest
