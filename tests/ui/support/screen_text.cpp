#include "screen_text.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFontMetrics>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace uitest {

namespace {

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The soft edges of a glyph drawn here and by the window differ by a few steps of grey; another
// glyph, or one cut by an edge, differs by far more.
constexpr int Tolerance = 64;

// The window places glyphs at fractions of a pixel, and each fraction has soft edges of its own:
// a piece is drawn at each of these steps.
constexpr int Fractions = 8;

// A piece of the text, drawn as the window draws it: its ink, cut to the pixels that differ from
// the background, and where its baseline lies in that cut.
struct Piece {
    QImage ink;
    int baseline = 0;
};

// The text laid out on one line in the widget's font: each character takes the font the window
// gives it in this text (digits beside Japanese take the Japanese font's).
class Line {
public:
    Line(const QString& text, const QFont& font) : layout_(text, font)
    {
        layout_.beginLayout();
        QTextLine line = layout_.createLine();
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout_.endLayout();
        height_ = QFontMetrics(font).height();
    }

    // The characters [from, from + length) drawn with their left edge `shift` pixels right of a
    // whole pixel.
    Piece draw(int from, int length, QRgb background, QRgb pen, qreal shift) const
    {
        const QList<QGlyphRun> runs = layout_.glyphRuns(from, length);
        qreal left = std::numeric_limits<qreal>::max(), right = 0, baseline = 0;
        for (const QGlyphRun& run : runs) {
            for (const QPointF& at : run.positions()) {
                left = std::min(left, at.x());
                baseline = at.y();
            }
            right = std::max(right, run.boundingRect().right());
        }
        if (runs.isEmpty() || right <= left)
            return {};
        const int margin = 2 * height_;
        QImage image(int(right - left) + 2 * margin, 3 * height_, QImage::Format_RGB32);
        image.fill(background);
        const QPointF origin(margin + shift - left, margin - baseline);
        {
            QPainter painter(&image);
            painter.setPen(QColor(pen));
            for (const QGlyphRun& run : runs)
                painter.drawGlyphRun(origin, run);
        }
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (distance(image.pixel(x, y), background) > Tolerance)
                    ink |= QRect(x, y, 1, 1);
        if (ink.isEmpty())
            return {};
        return {image.copy(ink), margin - ink.top()};
    }

private:
    QTextLayout layout_;
    int height_ = 0;
};

bool standsAt(const QImage& area, const QImage& ink, int left, int top)
{
    for (int y = 0; y < ink.height(); ++y) {
        const auto* shown = reinterpret_cast<const QRgb*>(area.constScanLine(top + y)) + left;
        const auto* drawn = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            if (distance(shown[x], drawn[x]) > Tolerance)
                return false;
        }
    }
    return true;
}

// The pieces of the text between the places where a line may break, without their blanks: each
// as its first character and length.
std::vector<std::pair<int, int>> piecesOf(const QString& text)
{
    std::vector<std::pair<int, int>> pieces;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int from = 0;
    while (breaks.toNextBoundary() >= 0) {
        int end = breaks.position();
        while (from < end && text.at(from).isSpace())
            ++from;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        if (end > from)
            pieces.emplace_back(from, end - from);
        from = breaks.position();
    }
    return pieces;
}

// The colour the area shows most: the background the text is drawn on.
QRgb mostShown(const QImage& area)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ++counts[area.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The colour farthest from the background: the text's, where a glyph covers a whole pixel.
QRgb farthestFrom(const QImage& area, QRgb background)
{
    QRgb farthest = background;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (distance(area.pixel(x, y), background) > distance(farthest, background))
                farthest = area.pixel(x, y);
    return farthest;
}

} // namespace

bool showsTextWhole(const QImage& shot, const QWidget& widget, const QString& text, QString* missing)
{
    const QRect place = QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()).intersected(shot.rect());
    const QImage area = shot.copy(place).convertToFormat(QImage::Format_RGB32);
    if (area.isNull()) {
        if (missing)
            *missing = text;
        return false;
    }
    const QRgb background = mostShown(area);
    const QRgb pen = farthestFrom(area, background);
    const int lineSpacing = QFontMetrics(widget.font()).lineSpacing();
    const Line line(text, widget.font());

    // Where the piece before ends: its baseline and right edge.
    std::optional<std::pair<int, int>> after;
    for (const auto& [from, length] : piecesOf(text)) {
        // The next place in reading order: on the line of the piece before, to its right; else
        // the leftmost on the nearest line below. (Below or not, baseline, left, right.)
        std::optional<std::tuple<bool, int, int, int>> next;
        for (int fraction = 0; fraction < Fractions; ++fraction) {
            const Piece piece = line.draw(from, length, background, pen, qreal(fraction) / Fractions);
            if (piece.ink.isNull())
                break;
            for (int top = 0; top + piece.ink.height() <= area.height(); ++top) {
                const int baseline = top + piece.baseline;
                const bool sameLine = after && std::abs(baseline - after->first) < lineSpacing / 2;
                const bool below = !after || baseline >= after->first + lineSpacing / 2;
                if (!sameLine && !below)
                    continue;
                for (int left = sameLine ? std::max(0, after->second - 1) : 0; left + piece.ink.width() <= area.width();
                     ++left) {
                    if (standsAt(area, piece.ink, left, top)) {
                        const auto found = std::make_tuple(!sameLine, sameLine ? after->first : baseline, left,
                                                           left + piece.ink.width());
                        next = next ? std::min(*next, found) : found;
                        break;
                    }
                }
            }
        }
        if (!next) {
            if (missing)
                *missing = text.mid(from, length);
            return false;
        }
        after = std::make_pair(std::get<1>(*next), std::get<3>(*next));
    }
    return true;
}

} // namespace uitest
