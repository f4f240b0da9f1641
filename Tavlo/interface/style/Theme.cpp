/*
 * Supplies the colours, fonts and rounded outlines that widgets paint with, and installs a
 * matching style and palette on the application. The only state is a few constant colours built on
 * first use. Secondary text and separators are translucent white, so they take on the surface
 * beneath them. The palette draws its accent, background and text from the same functions, which
 * keeps standard controls in step with custom ones.
 */
#include "interface/style/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include <algorithm>

namespace tavlo {
namespace Theme {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

QColor accent()
{
    static const QColor color = rgb(0.086, 0.773, 0.812);
    return color;
}

QColor header()
{
    static const QColor color = rgb(0.035, 0.035, 0.04);
    return color;
}

QColor panel()
{
    static const QColor color = rgb(0.085, 0.085, 0.085);
    return color;
}

QColor statusBar()
{
    static const QColor color = rgb(0.07, 0.07, 0.07);
    return color;
}

QColor windowBackground()
{
    return QColor(30, 30, 30);
}

QColor secondaryLabel()
{
    // Over the window background of 30 this comes out near 154: 0.55 × 255 + 0.45 × 30.
    return white(0.55);
}

QColor separator()
{
    return white(0.1);
}

QColor standardGreen()
{
    return QColor(48, 209, 88);
}

QColor standardGrey()
{
    return QColor(142, 142, 147);
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}

QColor withOpacity(QColor color, double opacity)
{
    // Replaces the alpha instead of multiplying it: a colour at 0.5 given 0.6 ends at 0.6.
    color.setAlphaF(float(opacity));
    return color;
}

QFont uiFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The pixel size displaces the point size of the desktop's font, so only the family and other
    // traits carry over.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monoFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint steers Qt to another monospaced family if the named one cannot be found.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont tracked(QFont font, double tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont captionFont()
{
    return uiFont(10);
}

QPainterPath smoothRoundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // A circular arc of radius r cuts the corner at 0.29 r along the diagonal; this curve
    // starts 1.53 r from the corner, which reads as the same radius with a softer shoulder.
    const double half = std::min(rect.width(), rect.height()) / 2;
    // Half the shorter side is the limit, so neighbouring corners cannot overlap: at height 30,
    // radius 7 gives 10.7, while radius 12 would give 18.3 and is cut to 15. A zero or negative
    // radius ends in a plain rectangle.
    const double a = std::clamp(radius * 1.528, 0.0, half);
    if (a <= 0) {
        path.addRect(rect);
        return path;
    }
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + a, t);
    path.lineTo(r - a, t);
    // Both control points sit on the corner itself, so the curve meets each edge along its
    // direction and stays inside the rectangle.
    path.cubicTo(r, t, r, t, r, t + a);
    path.lineTo(r, b - a);
    path.cubicTo(r, b, r, b, r - a, b);
    path.lineTo(l + a, b);
    path.cubicTo(l, b, l, b, l, b - a);
    path.lineTo(l, t + a);
    path.cubicTo(l, t, l, t, l + a, t);
    path.closeSubpath();
    return path;
}

QPainterPath insideStrokePath(const QRectF &rect, double radius, double lineWidth)
{
    // A 2-pixel line in a 100 by 30 rectangle follows a 98 by 28 path, and radius 7 becomes 6 to
    // suit the smaller outline.
    const double inset = lineWidth / 2;
    return smoothRoundedRect(rect.adjusted(inset, inset, -inset, -inset),
                             std::max(0.0, radius - inset));
}

} // namespace Theme

void applyDarkAppearance(QApplication &app)
{
    // The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const QColor text = Theme::white(0.92);
    const QColor disabledText = Theme::white(0.35);
    QPalette palette;
    palette.setColor(QPalette::Window, Theme::windowBackground());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(22, 22, 24));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    palette.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, Theme::secondaryLabel());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(48, 48, 50));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(70, 70, 72));
    palette.setColor(QPalette::Midlight, QColor(56, 56, 58));
    palette.setColor(QPalette::Mid, QColor(40, 40, 42));
    palette.setColor(QPalette::Dark, QColor(16, 16, 18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, Theme::accent());
    palette.setColor(QPalette::LinkVisited, Theme::accent().darker(120));
    // setColor without a group writes every group, so the disabled colours must follow the lines
    // above or they would be overwritten.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight,
                     Theme::withOpacity(Theme::accent(), 0.35));
    app.setPalette(palette);
}

} // namespace tavlo
