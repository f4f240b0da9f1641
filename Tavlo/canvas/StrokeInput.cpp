/*
 * Turns pointer reports into one stroke at a time, shows it live and hands it to the Studio when
 * done. start() opens the stroke, extend() grows it freehand through the smoother or redraws it as
 * a straight line, and commit() closes it. m_active holds the tool, colour and width, and
 * m_samples the points so far; each point goes to the view as it is stored. proximity() settles
 * beforehand which end of the pen the next stroke uses.
 */
#include "canvas/StrokeInput.h"

#include "ink/Renderer.h"
#include "studio/Studio.h"

#include <algorithm>
#include <cmath>

namespace tavlo {

namespace {

const double minimumMove = 0.15; // raw samples closer than this to the last one are jitter
const double statusInterval = 0.2; // the pressure text is rebuilt at most five times a second
const double eraserMinimumWidth = 20;

QRectF spanRect(const Sample &a, const Sample &b, double margin)
{
    // The extra 1 keeps the rectangle from being empty when both samples coincide: two at (10, 10)
    // with margin 2 span 8 to 13 on both axes.
    const QRectF rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1,
                      std::abs(a.y - b.y) + 1);
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

StrokeInput::StrokeInput(Studio &studio, LiveStrokeView &view) : m_studio(studio), m_view(view) { }

Ink StrokeInput::inkSoFar() const
{
    if (!m_active)
        return Ink();
    Ink ink = *m_active;
    ink.setSamples(m_samples);
    return ink;
}

Sample StrokeInput::sample(const PointerReport &report)
{
    double pressure = 1;
    if (report.tablet) {
        if (report.timestamp > m_lastStatusTime + statusInterval) {
            const int percent = int(std::trunc(report.pressure * 100));
            m_studio.setInputStatus(QStringLiteral("Tablet pen · pressure %1%").arg(percent));
            m_lastStatusTime = report.timestamp;
        }
        // Without a tablet, or with pressure switched off, a sample keeps pressure 1. Otherwise it
        // is held between 0.01 and 1, so a report of 0 still counts as 0.01.
        if (m_studio.pressure())
            pressure = report.pressure >= 0.01 ? std::min(report.pressure, 1.0) : 0.01;
    }
    const QSizeF size = effectiveCanvasSize(m_studio.board());
    // std::clamp requires an upper bound no lower than the lower one, hence the inner max on the
    // size.
    return Sample { std::clamp(report.board.x(), 0.0, std::max(0.0, size.width())),
                    std::clamp(report.board.y(), 0.0, std::max(0.0, size.height())), pressure };
}

void StrokeInput::add(const Sample &sample)
{
    m_samples.push_back(sample);
    m_view.liveStrokeExtended(sample);
}

void StrokeInput::restart()
{
    m_samples.clear();
    m_view.liveStrokeStarted(*m_active);
}

void StrokeInput::start(const PointerReport &report)
{
    m_lastTimestamp = report.timestamp;
    m_lastStatusTime = -1;
    m_straight = false;
    // A report that is not from a tablet clears the eraser end that proximity() stored, before the
    // tool is picked.
    if (!report.tablet)
        m_eraserEnd = false;

    Ink ink;
    const QColor rgb = m_studio.color().toRgb();
    if (rgb.isValid())
        ink.color = { rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0 };
    else
        ink.color = { 0, 0, 0, 1 };
    ink.tool = m_eraserEnd ? Tool::Eraser : m_studio.tool();
    ink.width = ink.tool == Tool::Eraser ? std::max(m_studio.width(), eraserMinimumWidth)
                                         : m_studio.width();
    ink.angle = m_studio.angle();

    const Sample first = sample(report);
    m_active = ink;
    m_smoother = StrokeSmoother(first);
    restart();
    add(first);
    m_view.boardAreaChanged(spanRect(first, first, ink.width + 4));
}

void StrokeInput::extend(const PointerReport &report, bool lifting)
{
    if (!m_active)
        return;
    if (report.timestamp <= m_lastTimestamp)
        return;
    m_lastTimestamp = report.timestamp;

    Sample s = sample(report);
    // A pointer-up report usually carries pressure 0; keep the smoothed pressure so the end
    // of the stroke does not thin to a point.
    if (lifting && m_smoother)
        s.pressure = m_smoother->previous.pressure;

    // Once straight, the stroke stays straight after Shift is released; its freehand samples and
    // smoother are gone by then.
    if (m_straight || report.shift) {
        drawStraight(s);
        return;
    }
    if (m_smoother
        && std::hypot(s.x - m_smoother->previous.x, s.y - m_smoother->previous.y) < minimumMove)
        return;

    const std::vector<Sample> added = m_smoother ? m_smoother->add(s) : std::vector<Sample> { s };
    if (added.empty())
        return;
    for (const Sample &p : added)
        add(p);
    m_view.boardAreaChanged(spanRect(added.front(), added.back(), m_active->width + 4));
}

void StrokeInput::drawStraight(const Sample &target)
{
    if (!m_active || m_samples.empty())
        return;
    // Taken before restart() empties the samples, so the repainted area also covers the shape
    // being replaced.
    const QRectF oldBounds = Renderer::bounds(inkSoFar());
    if (!m_straight) {
        m_straight = true;
        m_smoother.reset();
        // Averaged once, while the freehand samples still exist: 0.2, 0.4 and 0.6 give 0.4 for
        // both ends of the line.
        double sum = 0;
        for (const Sample &s : m_samples)
            sum += s.pressure;
        m_straightPressure = sum / double(m_samples.size());
    }
    const Sample first = m_samples.front();
    restart();
    add(Sample { first.x, first.y, m_straightPressure });
    add(Sample { target.x, target.y, m_straightPressure });
    m_view.boardAreaChanged(oldBounds.united(Renderer::bounds(inkSoFar())));
}

void StrokeInput::commit()
{
    if (!m_active)
        return;
    // A freehand stroke ends at the smoother's last sample; a straight one has no smoother and
    // already ends at its target.
    if (m_smoother)
        add(m_smoother->previous);
    Ink ink = *m_active;
    ink.setSamples(std::move(m_samples));
    m_samples = {};
    const QRectF bounds = Renderer::bounds(ink);
    if (!bounds.isNull())
        m_view.boardAreaChanged(bounds);
    // Cleared before finish(), so a commit() reached from within it returns at once instead of
    // committing twice.
    m_active.reset();
    m_smoother.reset();
    m_straight = false;
    // The change finish() sends reaches the view while the live stroke still holds the
    // stroke's coverage, unless an operation around this commit holds the change back.
    m_committing = true;
    m_studio.finish(ink);
    m_committing = false;
    m_view.liveStrokeEnded();
}

void StrokeInput::reset()
{
    // Committing first keeps a stroke in progress instead of discarding it.
    commit();
    m_penNear = false;
    m_eraserEnd = false;
    m_lastTimestamp = -1;
    m_lastStatusTime = -1;
    m_studio.setInputStatus(Studio::readyStatus());
}

void StrokeInput::proximity(bool entering, bool eraser)
{
    m_penNear = entering;
    // Leaving range clears the eraser end too. A stroke already begun keeps the tool start() gave
    // it.
    m_eraserEnd = entering && eraser;
    if (m_penNear) {
        m_studio.setInputStatus(m_eraserEnd
                                        ? QStringLiteral("Tablet eraser detected")
                                        : QStringLiteral("Tablet pen detected · pressure ready"));
    } else {
        m_studio.setInputStatus(Studio::readyStatus());
    }
}

} // namespace tavlo
