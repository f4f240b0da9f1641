/*
 * Holds the brush settings, reports their changes to the log and works out the colour to show on
 * dark paper. The width in use is m_width; m_toolWidths catches up only when select() leaves a
 * tool. Setters given the current value report nothing, while select() and stepWidth() report each
 * time.
 */
#include "studio/BrushSettings.h"

#include <algorithm>
#include <cmath>

namespace tavlo {

const std::map<Tool, double> &BrushSettings::defaultWidths()
{
    static const std::map<Tool, double> widths {
        { Tool::Pen, 4 }, { Tool::Chisel, 12 }, { Tool::Highlighter, 28 }, { Tool::Eraser, 36 }
    };
    return widths;
}

void BrushSettings::setColor(const QColor &color, std::optional<int> swatch)
{
    if (m_color == color && m_swatch == swatch)
        return;
    m_color = color;
    m_swatch = swatch;
    m_log.touch(StudioChange::Brush);
}

void BrushSettings::setWidth(double width)
{
    if (m_width == width)
        return;
    m_width = width;
    m_log.touch(StudioChange::Brush);
}

void BrushSettings::setAngle(double angle)
{
    if (m_angle == angle)
        return;
    m_angle = angle;
    m_log.touch(StudioChange::Brush);
}

void BrushSettings::setPressure(bool pressure)
{
    if (m_pressure == pressure)
        return;
    m_pressure = pressure;
    m_log.touch(StudioChange::Brush);
}

void BrushSettings::select(Tool tool)
{
    // Must run before m_tool changes. From Pen at width 6 to Pan, 6 is stored for Pen and stays in
    // use, as Pan has no entry; going on to Chisel then loads Chisel's width.
    if (auto it = m_toolWidths.find(m_tool); it != m_toolWidths.end())
        it->second = m_width;
    m_tool = tool;
    if (auto it = m_toolWidths.find(tool); it != m_toolWidths.end())
        m_width = it->second;
    m_log.touch(StudioChange::Tool | StudioChange::Brush);
}

void BrushSettings::stepWidth(int direction)
{
    // The step follows the width before the change, so up and down can differ: 28 goes up to 30,
    // but 30 goes down to 26. At 58, up gives 62, clamped to 60.
    const double step = m_width < 10 ? 1 : m_width < 30 ? 2 : 4;
    const double whole = std::round(m_width);
    m_width = std::clamp(whole + direction * step, minWidth, maxWidth);
    m_log.touch(StudioChange::Brush);
}

namespace {

bool isBlackInk(double r, double g, double b)
{
    const auto near = [](double value, double target, double tolerance) {
        return std::abs(value - target) <= tolerance;
    };
    // The wider tolerance lets the 8-bit colour 31, 41, 59 match, at about 0.1216, 0.1608 and
    // 0.2314.
    return (near(r, 0, 1e-5) && near(g, 0, 1e-5) && near(b, 0, 1e-5))
            || (near(r, 0.12, 0.002) && near(g, 0.16, 0.002) && near(b, 0.23, 0.002));
}

} // namespace

QColor BrushSettings::displayedColor(const QColor &color, bool darkPaper)
{
    QColor rgb = color.isValid() ? color.toRgb() : QColor(0, 0, 0);
    if (!rgb.isValid())
        rgb = QColor(0, 0, 0);
    if (darkPaper && isBlackInk(rgb.redF(), rgb.greenF(), rgb.blueF())) {
        QColor white = QColor(255, 255, 255);
        // Keeps the ink's transparency, so a half-transparent black becomes a half-transparent
        // white.
        white.setAlphaF(rgb.alphaF());
        return white;
    }
    return color.isValid() ? color : QColor(0, 0, 0);
}

} // namespace tavlo
