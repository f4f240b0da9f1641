#pragma once

#include "ink/StrokeSmoother.h"
#include "model/Ink.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace tavlo {

class Studio;

// One pointer report, mouse or tablet, already mapped to board points.
struct PointerReport {
    QPointF board;
    double timestamp = 0; // seconds
    bool tablet = false;
    double pressure = 1;
    bool shift = false;
};

// Whoever shows the stroke in progress: told of every sample as it is added, and of the board
// area that must be drawn again.
class LiveStrokeView
{
public:
    // The stroke starts over with no samples (its first sample, or a Shift line redrawn).
    virtual void liveStrokeStarted(const Ink &style) = 0;
    virtual void liveStrokeExtended(const Sample &sample) = 0;
    // The Studio holds the finished stroke now.
    virtual void liveStrokeEnded() = 0;
    virtual void boardAreaChanged(const QRectF &boardRect) = 0;

    virtual ~LiveStrokeView() = default;
};

// Pointer and tablet reports in, strokes out: samples clamped to the canvas, jitter and
// repeated reports dropped, pressure limited and smoothed, Shift turning the stroke into a
// straight line, and the tablet's status line (pen near, eraser end, pressure).
class StrokeInput
{
public:
    StrokeInput(Studio &studio, LiveStrokeView &view);

    void start(const PointerReport &report);
    // `lifting`: the report that ends the stroke, whose pressure is not meant.
    void extend(const PointerReport &report, bool lifting);
    // Hands the stroke in progress to the Studio; no-op when nothing is being drawn.
    void commit();
    // Commits, then forgets the tablet's state and says the input is ready.
    void reset();
    // A tablet entered or left proximity.
    void proximity(bool entering, bool eraser);

    bool isDrawing() const { return m_active.has_value(); }
    const std::optional<Ink> &activeInk() const { return m_active; }
    // The stroke in progress with its samples so far; no samples when nothing is drawn.
    Ink inkSoFar() const;
    bool isPenNear() const { return m_penNear; }
    // True while commit() hands the stroke in progress to the Studio.
    bool isCommitting() const { return m_committing; }
    bool isEraserEnd() const { return m_eraserEnd; }

private:
    Sample sample(const PointerReport &report);
    void add(const Sample &sample);
    void restart();
    void drawStraight(const Sample &target);

    Studio &m_studio;
    LiveStrokeView &m_view;

    std::optional<Ink> m_active;
    SampleVector m_samples;
    std::optional<StrokeSmoother> m_smoother;
    bool m_straight = false;
    double m_straightPressure = 1.0;
    double m_lastTimestamp = -1;
    double m_lastStatusTime = -1;
    bool m_penNear = false;
    bool m_eraserEnd = false;
    bool m_committing = false;
};

} // namespace tavlo
