#pragma once

#include "canvas/ViewGeometry.h"
#include "studio/Studio.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QNativeGestureEvent;
class QGestureEvent;

namespace tavlo {

class Canvas;

// The scrolling, magnifying host of the one Canvas.
//
// Zoom has two owners that must agree: the Studio's zoom (zoom commands) and this host's
// magnification (pinch, Ctrl+wheel). After every change of the Studio's zoom the host applies
// it when it differs by more than 0.001, except during a pinch, which is never fought: the
// Studio takes over the host's value once, when the pinch ends.
//
// The canvas fills the viewport; everything the board shows goes through the canvas's
// ViewGeometry, which this host keeps in step with the scroll bars.
class ScrollHost : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr double zoomTolerance = 0.001;

    explicit ScrollHost(Studio *studio, QWidget *parent = nullptr);
    ~ScrollHost() override;

    Canvas *canvas() const { return m_canvas; }
    Studio *studio() const { return m_studio; }
    bool isMagnifying() const { return m_magnifying; }

    double magnification() const;
    // Sets the magnification (held within the zoom limits) keeping the board point under
    // `viewPoint` in place; does not touch the Studio.
    void setMagnification(double magnification, QPointF viewPoint);
    void setMagnificationAtCentre(double magnification);
    // The board plane's visible part, in board points.
    QRectF visibleRect() const;
    // Scrolls to show `origin` at the top-left, constrained and centred like every scroll.
    void scrollToOrigin(QPointF origin);
    // The viewport's size in logical pixels (the content area a fit must fill).
    QSizeF contentSize() const;

    // Live magnification (pinch): begin, one step by a factor at a viewport point, end.
    void beginLiveMagnify();
    void liveMagnify(double factor, QPointF viewPoint);
    void endLiveMagnify();

    // The clip background around a board smaller than the viewport.
    static QColor backgroundColor(bool darkBoard);

Q_SIGNALS:
    // The visible part of the board moved or was rescaled.
    void viewChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    friend class Canvas;
    void geometryChanged();
    void updateScrollBars();
    void applyScrollerLook(bool darkBoard);
    void applyStudioZoom();
    // What the host shows of a Studio change: the scroll bars' look on the paper, the zoom.
    void studioChanged(Studio::Changes parts);

    Studio *m_studio;
    Canvas *m_canvas;
    bool m_magnifying = false;
    bool m_syncingBars = false;
    int m_scrollerLook = -1;
};

} // namespace tavlo
