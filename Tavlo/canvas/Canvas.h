#pragma once

#include "canvas/ImageBitmaps.h"
#include "canvas/InkCache.h"
#include "canvas/PaperCache.h"
#include "canvas/ViewGeometry.h"
#include "ink/InkRaster.h"
#include "ink/StrokeSmoother.h"
#include "model/BoardImage.h"
#include "model/Ink.h"
#include "studio/CanvasLink.h"

#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QMimeData;
class QTabletEvent;

namespace tavlo {

class ScrollHost;
class Studio;

// The drawing view: shows the board and turns pointer, tablet and key input into strokes,
// image edits, panning and zooming.
//
// Board coordinates are the canvas's logical coordinates: one unit is one board point at
// zoom 1. The widget itself fills its host's viewport; `viewGeometry()` maps between the
// widget and the board (scroll offset, centring and zoom in one transform).
class Canvas : public QWidget, public CanvasLink
{
    Q_OBJECT
public:
    // Attaches itself to the studio (Studio::setCanvas) and detaches in its destructor.
    explicit Canvas(Studio *studio, ScrollHost *host = nullptr, QWidget *parent = nullptr);
    ~Canvas() override;

    Studio *studio() const { return m_studio; }
    ScrollHost *host() const { return m_host; }

    // ---- CanvasLink
    void commit() override;
    void cacheFinished(const Ink &ink) override;
    void dropInkCache() override;
    void resizeToBoard() override;
    void refreshCursor() override;
    std::optional<QUuid> selectedImageID() const override { return m_selectedImageID; }
    void clearSelection() override;
    std::optional<double> fitZoom() const override;

    // ---- View geometry
    const ViewGeometry &viewGeometry() const { return m_view; }
    // Board -> widget, with the scroll offset snapped to whole device pixels so cached
    // ink tiles land exactly on the screen's pixels.
    QTransform boardToWidget() const;
    QPointF widgetToBoard(QPointF widgetPoint) const;
    // The board's canvas rectangle, (0, 0, width, height).
    QRectF boardRect() const;

    // ---- Input state (for the window and tests)
    bool isDrawing() const { return m_active.has_value(); }
    const std::optional<Ink> &activeInk() const { return m_active; }
    bool isPanning() const { return m_panStartPoint.has_value(); }
    bool isSpacePan() const { return m_spacePan; }
    bool isPenNear() const { return m_penNear; }
    bool isEraserEnd() const { return m_eraserEnd; }
    QString cursorKey() const { return m_cursorKey; }
    // The key the cursor would be set up for now (tool, Space mode, width, zoom).
    QString currentCursorKey() const;

    // Ends every gesture and forgets tablet state (application or window deactivated).
    void resetInput();
    // A tablet entered or left proximity (from the application-wide filter).
    void proximity(bool entering, bool eraser);

    // ---- Cursors
    QCursor currentCursor() const;
    // The eraser's ring: diameter limited to 8...160 logical pixels, a 4-pixel margin, hot
    // spot centred; the image has the screen's device pixel ratio.
    static QCursor ringCursor(double diameter, double devicePixelRatio = 1);
    static QPixmap ringPixmap(double diameter, double devicePixelRatio = 1);

    // ---- Images (selection, move, resize, nudge, delete)
    void beginImageInteraction(QPointF boardPoint);
    void dragImage(QPointF boardPoint);
    void finishImageInteraction();
    bool nudgeSelection(double dx, double dy);
    void deleteSelection();

    // ---- Image import by paste and drop
    // Imports the first usable image of `mime` (see importImage()) and places it centred at
    // `centre` (board points) or in the visible part of the board. False, with the reason in
    // the status text, when nothing was added.
    bool insertImage(const QMimeData *mime, std::optional<QPointF> centre = std::nullopt);

    // ---- Ink cache (exposed for tests and benchmarks)
    const InkCache &inkCache() const { return m_inkCache; }
    ImageBitmaps &imageBitmaps() { return m_imageBitmaps; }
    // Empties the cache 0.2 s after the last call (wheel zoom rebuilds once, not per step).
    void scheduleInkRefresh();
    bool isInkRefreshPending() const { return m_pendingInkRefresh.isActive(); }

    // Called by the host when the viewport moved or was rescaled.
    void setViewGeometry(const ViewGeometry &view);

Q_SIGNALS:
    // After the cache was emptied and rebuilt from the board (tests count rebuilds).
    void inkCacheRebuilt();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One pointer report, mouse or tablet, in widget coordinates.
    struct Pointer {
        QPointF position;
        QPointF windowPosition;
        double timestamp = 0; // seconds
        bool tablet = false;
        double pressure = 1;
        bool shift = false;
    };
    static Pointer pointerFrom(const QMouseEvent *event);
    static Pointer pointerFrom(const QTabletEvent *event);

    // Primary-button gestures, shared by the mouse and the tablet.
    void pointerDown(const Pointer &pointer);
    void pointerDragged(const Pointer &pointer);
    void pointerUp(const Pointer &pointer);

    Sample sample(const Pointer &pointer);
    void startStroke(const Pointer &pointer);
    void append(const Pointer &pointer, bool lifting);
    void drawStraight(const Sample &target);
    void addToActive(const Sample &sample);
    void restartActiveRaster();
    void invalidateBoardRect(const QRectF &boardRect);

    void startPan(QPointF windowPoint);
    void pan(QPointF windowPoint);
    void endPan();
    void zoomWithWheel(const QWheelEvent *event);
    bool gestureEvent(QEvent *event);

    const BoardImage *selectedImage() const;
    void drawSelection(QPainter &painter) const;
    QPointF visibleCentre() const;

    QImage &frameFor(QSize pixels);
    void drawImages(QImage &frame, const QRect &device, double scale, const QRectF &boardDirty);
    void composeInk(QImage &frame, const QRect &device);
    // The device pixels of the board at `scale` that `widgetRect` shows, and the offset
    // from widget device pixels to board device pixels.
    QRect deviceRectOf(const QRect &widgetRect, double scale, QPoint &deviceOffset) const;
    double deviceScale() const;
    void resetInkCache();
    void deviceScaleMayHaveChanged();

    Studio *m_studio;
    ScrollHost *m_host; // the host owns the canvas, so it outlives it
    ViewGeometry m_view;

    // The stroke in progress and its live raster.
    std::optional<Ink> m_active;
    SampleVector m_activeSamples;
    std::optional<StrokeSmoother> m_smoother;
    std::unique_ptr<ActiveStroke> m_activeRaster;
    bool m_straight = false;
    double m_straightPressure = 1.0;

    InkCache m_inkCache;
    PaperCache m_paperCache;
    ImageBitmaps m_imageBitmaps;
    QImage m_frame;
    QImage m_smallFrame;
    bool m_penNear = false;
    bool m_eraserEnd = false;
    bool m_spacePan = false;
    double m_lastTimestamp = -1;
    double m_lastStatusTime = -1;

    std::optional<QUuid> m_selectedImageID;
    std::optional<QRectF> m_imageStartRect;
    std::optional<QPointF> m_imageStartPoint;
    bool m_resizingImage = false;

    std::optional<QPointF> m_panStartPoint;
    std::optional<QPointF> m_panStartOrigin;
    QTimer m_pendingInkRefresh;
    QString m_cursorKey;
    double m_lastDeviceScale = 0;
};

} // namespace tavlo
