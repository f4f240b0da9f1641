/*
 * Lays out text so that each ASCII digit fills a cell as wide as the font's widest digit, while
 * other characters keep their natural advance. One walk finds the positions; measuring runs it
 * with callbacks that do nothing and drawing with callbacks that paint, so both use the same
 * layout.
 */
#include "interface/style/TabularFigures.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tavlo {
namespace TabularFigures {

namespace {

double digitCell(const QFontMetricsF &metrics)
{
    double cell = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    return cell;
}

// Calls `run(text, x)` for every stretch of non-digits and `digit(character, x)` for every
// digit, where x is where each begins; returns the end.
template <typename Run, typename Digit>
double walk(const QFontMetricsF &metrics, const QString &text, Run run, Digit digit)
{
    const double cell = digitCell(metrics);
    double x = 0;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start) {
            // A stretch is measured and drawn whole, which keeps the font's kerning and shaping
            // inside it.
            const QString part = text.mid(start, end - start);
            run(part, x);
            x += metrics.horizontalAdvance(part);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            continue;
        flush(i);
        // With a cell of 8, a '1' that is 6 wide starts 1 to the right, and the next character
        // begins at 8.
        digit(c, x + (cell - metrics.horizontalAdvance(c)) / 2);
        x += cell;
        start = i + 1;
    }
    // Text after the last digit, or text without digits, is still pending here.
    flush(text.size());
    return x;
}

} // namespace

double width(const QFont &font, const QString &text)
{
    return walk(
            QFontMetricsF(font), text, [](const QString &, double) {}, [](QChar, double) {});
}

void draw(QPainter &painter, QPointF baseline, const QString &text)
{
    // The painter must already carry the font given to width(), or the two results differ.
    const QFontMetricsF metrics(painter.font());
    walk(
            metrics, text,
            [&](const QString &part, double x) {
                painter.drawText(QPointF(baseline.x() + x, baseline.y()), part);
            },
            [&](QChar digit, double x) {
                painter.drawText(QPointF(baseline.x() + x, baseline.y()), QString(digit));
            });
}

} // namespace TabularFigures
} // namespace tavlo
