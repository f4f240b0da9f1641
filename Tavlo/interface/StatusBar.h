#pragma once

#include "model/Board.h"
#include "model/Tool.h"
#include "studio/Studio.h"

#include <QWidget>

namespace tavlo {

class ChromeButton;
class ColorDot;
class ElidedLabel;
class Studio;

// The texts the status bar and sidebar derive from the studio.
namespace ChromeText {
// "2400 × 1600": the effective canvas size, fractions dropped.
QString canvasSize(const Board &board);
// The zoom in percent rounded half away from zero: 0.125 gives "13%".
QString zoomTitle(double zoom);
QString toolHint(Tool tool);
// Case-sensitive: only a status that begins with "Tablet" lights the dot green.
bool isTabletStatus(const QString &inputStatus);
} // namespace ChromeText

// The bottom row: input status with its dot, the tool hint, the canvas size and the zoom
// controls. It shows the studio's fields and keeps nothing of its own.
class StatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(Studio *studio, QWidget *parent = nullptr);

    // Re-reads the studio; widgets whose text or colour is unchanged are left alone.
    void sync() { studioChanged(Studio::everything()); }
    // Re-reads what it shows of `parts`: the status, the tool's hint, the size, the zoom.
    void studioChanged(Studio::Changes parts);

    QColor statusDotColor() const;
    QString inputStatusText() const;
    QString hintText() const;
    QString canvasSizeText() const;
    ElidedLabel *canvasSizeLabel() const { return m_canvasSize; }
    ChromeButton *fitButton() const { return m_fit; }
    ChromeButton *zoomOutButton() const { return m_zoomOut; }
    ChromeButton *zoomButton() const { return m_zoomPercent; }
    ChromeButton *zoomInButton() const { return m_zoomIn; }

private:
    Studio *m_studio;
    ColorDot *m_dot;
    ElidedLabel *m_status;
    ElidedLabel *m_hint;
    ElidedLabel *m_canvasSize;
    ChromeButton *m_fit;
    ChromeButton *m_zoomOut;
    ChromeButton *m_zoomPercent;
    ChromeButton *m_zoomIn;
};

} // namespace tavlo
