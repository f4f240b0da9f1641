#pragma once

#include "model/Ink.h"

#include <QColor>
#include <QWidget>

namespace tavlo {

class Studio;

// The sample card of the BRUSH section: a wave drawn as the next stroke would be (tool,
// width, nib angle, pressure switch, colour) on the board's paper, or for the eraser a
// dashed circle of its size. Hidden from accessibility tools.
class BrushPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 196;
    static constexpr int cardHeight = 58;

    explicit BrushPreview(Studio *studio, QWidget *parent = nullptr);

    // The ink the wave is drawn from, derived afresh from the studio's settings: Select and
    // Pan preview the pen; the width is capped at 30 so the wave fits the card.
    static Ink previewInk(const Studio &studio);
    // The eraser's circle: the width held between 20 and 46.
    static double eraserDiameter(double width);

    // Re-reads the studio; repaints only when something the card shows changed.
    void sync();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look {
        int tool = -1;
        double width = 0;
        double angle = 0;
        bool pressure = false;
        QRgb color = 0;
        bool dark = false;
        friend bool operator==(const Look &, const Look &) = default;
    };
    Look currentLook() const;

    Studio *m_studio;
    Look m_look;
};

} // namespace tavlo
