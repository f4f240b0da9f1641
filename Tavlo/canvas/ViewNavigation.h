#pragma once

#include <QCursor>
#include <QPointF>
#include <QString>

#include <optional>

class QEvent;
class QPixmap;
class QWheelEvent;
class QWidget;

namespace tavlo {

class ScrollHost;
class Studio;
struct ViewGeometry;

// Moving about the board: panning (the Pan tool, Space held, or any button but the first),
// Ctrl+wheel and pinch zoom through the scroll host, and the cursor that goes with the tool.
class ViewNavigation
{
public:
    // Without a host nothing pans or zooms. `view` is where the board is shown now;
    // `surface` is the widget whose cursor this sets.
    ViewNavigation(Studio &studio, ScrollHost *host, const ViewGeometry &view, QWidget &surface);

    // ---- Panning, by window points (only their differences count)
    void startPan(QPointF windowPoint);
    void pan(QPointF windowPoint);
    void endPan();
    bool isPanning() const { return m_panStartPoint.has_value(); }
    // Space held: the primary button pans whatever the tool. Letting go ends a pan at once;
    // the rest of that drag does nothing.
    void setSpacePan(bool on);
    bool isSpacePan() const { return m_spacePan; }
    // A held key auto-repeats as release and press pairs, both halves with the same
    // timestamp, and the toolkit does not always see that the release is half of a pair.
    // So a release of Space ends Space mode but keeps the pan it ended until the next input
    // event; `resumeSpace` is true, and Space mode and that pan carry on, when that event is
    // the press with the release's timestamp. Anything else between them makes the release
    // final (`forgetSpaceRelease`).
    void releaseSpace(quint64 timestamp);
    bool resumeSpace(quint64 timestamp);
    bool hasSpaceRelease() const { return m_spaceRelease.has_value(); }
    void forgetSpaceRelease() { m_spaceRelease.reset(); }

    // ---- Zoom
    // Ctrl+wheel zooms at the pointer; false for any other wheel turn (it scrolls).
    bool wheel(const QWheelEvent *event);
    // Pinch and native zoom gestures; false when the event is none of them.
    bool gesture(QEvent *event);

    // ---- Cursors
    // The key the cursor would be set up for now (tool, Space mode, width, zoom).
    QString currentCursorKey() const;
    // The key the cursor was last set up for.
    QString cursorKey() const { return m_cursorKey; }
    void refreshCursor();
    QCursor currentCursor() const;
    // Whether a primary press would act now: the running job may refuse what the tool does.
    bool pressAllowed() const;
    // The eraser's ring: diameter limited to 8...160 logical pixels, a 4-pixel margin; the
    // image has the screen's device pixel ratio and the hot spot, in the image's pixels, is
    // the ring's centre.
    static QCursor ringCursor(double diameter, double devicePixelRatio = 1);
    static QPixmap ringPixmap(double diameter, double devicePixelRatio = 1);

private:
    Studio &m_studio;
    ScrollHost *m_host;
    const ViewGeometry &m_view;
    QWidget &m_surface;

    bool m_spacePan = false;
    std::optional<QPointF> m_panStartPoint;
    std::optional<QPointF> m_panStartOrigin;
    struct SpaceRelease {
        quint64 timestamp;
        std::optional<QPointF> panStartPoint;
        std::optional<QPointF> panStartOrigin;
    };
    std::optional<SpaceRelease> m_spaceRelease;
    QString m_cursorKey;
};

} // namespace tavlo
