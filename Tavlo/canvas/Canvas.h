#pragma once

#include "canvas/CanvasPainter.h"
#include "canvas/ImageInteraction.h"
#include "canvas/StrokeInput.h"
#include "canvas/ViewGeometry.h"
#include "canvas/ViewNavigation.h"
#include "studio/CanvasLink.h"
#include "studio/Studio.h"

#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QMimeData;
class QTabletEvent;

namespace tavlo {

class ScrollHost;

// The drawing view: the widget that takes pointer, tablet, key, wheel, gesture and drop
// events and hands each to the part that owns it — StrokeInput (strokes), ImageInteraction
// (the Select tool's image edits), ViewNavigation (panning, zooming, cursors) and
// CanvasPainter (drawing the board) — and the Studio's link to the view.
//
// Board coordinates are the canvas's logical coordinates: one unit is one board point at
// zoom 1. The widget itself fills its host's viewport; `viewGeometry()` maps between the
// widget and the board (scroll offset, centring and zoom in one transform).
class Canvas : public QWidget, public CanvasLink, private LiveStrokeView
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
    std::optional<QUuid> selectedImageID() const override { return m_images.selectedID(); }
    void clearSelection() override;
    std::optional<double> fitZoom() const override;

    // The board's effective canvas size changed (or a new board came in): take that frame,
    // drop the ink cache, redraw and scroll to the top-left corner.
    void resizeToBoard();
    // Sets the cursor for the tool, width and zoom of now.
    void refreshCursor();
    // Forgets the cached ink layer and redraws the whole view; the layer is rebuilt from the
    // board at the next paint.
    void dropInkCache();
    // Whether a primary press would act now: the running job may refuse what the tool does.
    bool pressAllowed() const { return m_navigation.pressAllowed(); }

    // ---- View geometry
    const ViewGeometry &viewGeometry() const { return m_view; }
    // Board -> widget, with the scroll offset snapped to whole device pixels so cached
    // ink tiles land exactly on the screen's pixels.
    QTransform boardToWidget() const;
    QPointF widgetToBoard(QPointF widgetPoint) const;
    // The board's canvas rectangle, (0, 0, width, height).
    QRectF boardRect() const;
    // Called by the host when the viewport moved or was rescaled.
    void setViewGeometry(const ViewGeometry &view);

    // ---- The parts
    const StrokeInput &strokeInput() const { return m_strokes; }
    const ImageInteraction &imageInteraction() const { return m_images; }
    const ViewNavigation &navigation() const { return m_navigation; }

    // ---- Input state (for the window and tests)
    bool isDrawing() const { return m_strokes.isDrawing(); }
    const std::optional<Ink> &activeInk() const { return m_strokes.activeInk(); }
    bool isPanning() const { return m_navigation.isPanning(); }
    bool isSpacePan() const { return m_navigation.isSpacePan(); }
    bool isPenNear() const { return m_strokes.isPenNear(); }
    bool isEraserEnd() const { return m_strokes.isEraserEnd(); }
    QString cursorKey() const { return m_navigation.cursorKey(); }
    // The key the cursor would be set up for now (tool, Space mode, width, zoom).
    QString currentCursorKey() const { return m_navigation.currentCursorKey(); }

    // Ends every gesture and forgets tablet state (application or window deactivated).
    void resetInput();
    // Deletes the selected image (the Delete menu item and key).
    void deleteSelection() { m_images.deleteSelection(); }

    // ---- Image import by paste and drop
    // Imports the first usable image of `mime` (see importImage()) and places it centred at
    // `centre` (board points) or in the visible part of the board. False, with the reason in
    // the status text, when nothing was added.
    bool insertImage(const QMimeData *mime, std::optional<QPointF> centre = std::nullopt);

    // ---- Ink cache (exposed for tests and benchmarks)
    const InkCache &inkCache() const { return m_painter.inkCache(); }
    ImageBitmaps &imageBitmaps() { return m_painter.imageBitmaps(); }
    // Empties the cache 0.2 s after the last call (wheel zoom rebuilds once, not per step).
    void scheduleInkRefresh();
    bool isInkRefreshPending() const { return m_pendingInkRefresh.isActive(); }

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
    // ---- LiveStrokeView
    void liveStrokeStarted(const Ink &style) override;
    void liveStrokeExtended(const Sample &sample) override;
    void liveStrokeEnded() override;
    void boardAreaChanged(const QRectF &boardRect) override;

    // One pointer report, mouse or tablet, in widget and window coordinates.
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
    // The report in board points, mapped where the board is now.
    PointerReport reportOf(const Pointer &pointer) const;

    // Primary-button gestures, shared by the mouse and the tablet.
    void pointerDown(const Pointer &pointer);
    void pointerDragged(const Pointer &pointer);
    void pointerUp(const Pointer &pointer);
    // Any other button pans, whatever the tool.
    void otherButtonDown(QPointF windowPosition);

    // What the canvas shows of a Studio change: the board's frame, its content, the paper,
    // the selection frame (Select tool only) and the cursor.
    void studioChanged(Studio::Changes parts, const QRectF &contentArea);

    PaintTarget paintTarget() const;
    // Memory ran out for what the view shows: the status line says so.
    void reportMemoryShortage();
    QPointF visibleCentre() const;
    void deviceScaleMayHaveChanged();

    Studio *m_studio;
    ScrollHost *m_host; // the host owns the canvas, so it outlives it
    ViewGeometry m_view;

    StrokeInput m_strokes;
    ImageInteraction m_images;
    ViewNavigation m_navigation;
    CanvasPainter m_painter;

    QTimer m_pendingInkRefresh;
    double m_lastDeviceScale = 0;
};

} // namespace tavlo
