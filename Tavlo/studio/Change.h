#pragma once

#include <QFlags>
#include <QRectF>

#include <utility>

namespace tavlo {

// The parts of the Studio's observable state. Each operation names, where it changes a field,
// the part the field belongs to.
enum class StudioChange : unsigned {
    // board().strokes and board().images. The content area of the signal says where.
    Content = 1u << 0,
    // The board's canvas size, or a new board in place of the old one: a view takes the
    // board's frame again and starts at its top-left corner.
    CanvasSize = 1u << 1,
    // board().dark and board().grid.
    Paper = 1u << 2,
    Tool = 1u << 3,
    // color, swatch, width, angle, pressure.
    Brush = 1u << 4,
    Zoom = 1u << 5,
    // undoHistory and redoHistory.
    History = 1u << 6,
    // inputStatus.
    StatusLine = 1u << 7,
    // name and isDirty.
    Document = 1u << 8,
    // isRecovering.
    Recovery = 1u << 9,
    // job(): a job started or ended, so what allows() answers changed.
    Job = 1u << 10,
    // With Content: the only change to the strokes is one stroke added at the end of
    // board().strokes, so a view that caches ink draws just that one.
    Appended = 1u << 11,
    // With Content: the strokes changed other than by appending (undo, clear, a board
    // coming in): ink a view cached no longer matches the board.
    Ink = 1u << 12,
};
Q_DECLARE_FLAGS(StudioChanges, StudioChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(StudioChanges)

// Every part but Appended, which only ever narrows Content.
constexpr StudioChanges allChanges() noexcept
{
    return StudioChanges(StudioChange::Content) | StudioChange::CanvasSize | StudioChange::Paper
            | StudioChange::Tool | StudioChange::Brush | StudioChange::Zoom | StudioChange::History
            | StudioChange::StatusLine | StudioChange::Document | StudioChange::Recovery
            | StudioChange::Job | StudioChange::Ink;
}

// What a board coming in as a whole (New, Open, the recovered board) changes.
constexpr StudioChanges wholeBoardChanges() noexcept
{
    return StudioChanges(StudioChange::Content) | StudioChange::CanvasSize | StudioChange::Paper
            | StudioChange::History | StudioChange::Document | StudioChange::Ink;
}

// What one operation changed, gathered from every part of the Studio it went through, so that
// the Studio says it in one signal.
class ChangeLog
{
public:
    void touch(StudioChanges parts) { m_touched |= parts; }
    // The strokes or images changed within `area` of the board; a null rect: anywhere.
    void touchContent(const QRectF &area = QRectF())
    {
        m_touched |= StudioChange::Content;
        if (area.isNull())
            m_contentAnywhere = true;
        else
            m_contentArea |= area;
    }
    bool isEmpty() const { return m_touched.toInt() == 0; }
    // The parts gathered and where the content changed (null: anywhere); the log is empty
    // afterwards.
    std::pair<StudioChanges, QRectF> take()
    {
        const StudioChanges parts = std::exchange(m_touched, StudioChanges());
        const QRectF area = m_contentAnywhere ? QRectF() : m_contentArea;
        m_contentArea = QRectF();
        m_contentAnywhere = false;
        return { parts, area };
    }

private:
    StudioChanges m_touched;
    QRectF m_contentArea;
    bool m_contentAnywhere = false;
};

} // namespace tavlo
