#pragma once

#include "model/Tool.h"
#include "studio/Change.h"

#include <QColor>

#include <map>
#include <optional>

namespace tavlo {

// The brush the next stroke is drawn with: the tool, its colour, width, nib angle and whether
// pressure counts, and the width each drawing tool had when it was last used. Settings of the
// window, never of the board: nothing here is undone or saved. Each setter reports what it
// changed to the log it was given.
class BrushSettings
{
public:
    static constexpr double minWidth = 1;
    static constexpr double maxWidth = 60;
    // The initial remembered width of each drawing tool; Select and Pan have none.
    static const std::map<Tool, double> &defaultWidths();

    explicit BrushSettings(ChangeLog &log) : m_log(log) { }

    Tool tool() const { return m_tool; }
    QColor color() const { return m_color; }
    // The preset swatch the colour came from; nothing when picked freely.
    std::optional<int> swatch() const { return m_swatch; }
    double width() const { return m_width; }
    double angle() const { return m_angle; }
    bool pressure() const { return m_pressure; }
    const std::map<Tool, double> &toolWidths() const { return m_toolWidths; }

    // A preset's colour with its index, or a colour picked freely with nothing: the two
    // always change together, so a click is one change.
    void setColor(const QColor &color, std::optional<int> swatch);
    void setWidth(double width);
    void setAngle(double angle);
    void setPressure(bool pressure);
    // Stores the width for the old drawing tool, switches and restores the new tool's width.
    void select(Tool tool);
    // "[" (-1) and "]" (+1): steps of 1, 2 or 4 by the current width, result 1...60.
    void stepWidth(int direction);

    // The colour a swatch or preview shows: black ink turns white on dark paper.
    static QColor displayedColor(const QColor &color, bool darkPaper);

private:
    ChangeLog &m_log;
    Tool m_tool = Tool::Pen;
    QColor m_color = QColor(0, 0, 0);
    std::optional<int> m_swatch = 0;
    double m_width = 4;
    double m_angle = 40;
    bool m_pressure = true;
    std::map<Tool, double> m_toolWidths = defaultWidths();
};

} // namespace tavlo
