#pragma once

#include "interface/style/SelectableButton.h"
#include "model/Tool.h"
#include "studio/Studio.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QSlider;

namespace tavlo {

class BrushPreview;
class ChromeButton;
class ElidedLabel;
class Studio;
class SwitchRow;
class ToolButton;

struct PaletteEntry {
    const char *name;
    quint32 hex;

    QColor color() const
    {
        return QColor::fromRgbF(float(((hex >> 16) & 0xFF) / 255.0),
                                float(((hex >> 8) & 0xFF) / 255.0), float((hex & 0xFF) / 255.0),
                                1.0f);
    }
};

// The preset colours; a swatch's index is what Studio::swatch() stores.
inline constexpr std::array<PaletteEntry, 8> swatchPalette { {
        { "Black", 0x000000 },
        { "Gray", 0x8e8e93 },
        { "Blue", 0x0095ff },
        { "Purple", 0xd32ee8 },
        { "Red", 0xff404a },
        { "Orange", 0xff952b },
        { "Yellow", 0xffdb00 },
        { "Green", 0x28cd53 },
} };

inline constexpr std::array<int, 5> widthPresets { 2, 4, 8, 16, 32 };

namespace ChromeText {
// "4 px" and "40°": whole numbers, fractions dropped.
QString widthValue(double width);
QString angleValue(double angle);
} // namespace ChromeText

// A preset colour: a ring that shows the selection and the colour's dot over it.
class SwatchButton : public SelectableButton
{
    Q_OBJECT
public:
    SwatchButton(const QString &name, QWidget *parent = nullptr);

    QColor dotColor() const { return m_dot; }
    void setDotColor(const QColor &color);

    QSize sizeHint() const override { return QSize(42, 34); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_dot;
};

// The custom colour button: shows the brush colour and opens the standard colour chooser
// (opaque colours only).
class ColorWell : public QAbstractButton
{
    Q_OBJECT
public:
    // Returns the chosen colour, or an invalid one when the user cancelled.
    using Chooser = std::function<QColor(const QColor &initial, QWidget *parent)>;

    explicit ColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Tests replace the modal dialog.
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    QSize sizeHint() const override { return QSize(38, 20); }

Q_SIGNALS:
    void colorChosen(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    Chooser m_chooser;
};

// The left column's content: tools, colour, brush and board settings, and shortcut tips.
// It writes the studio's fields or calls its operations and keeps no state of its own.
class Sidebar : public QWidget
{
    Q_OBJECT
public:
    explicit Sidebar(Studio *studio, QWidget *parent = nullptr);

    // Re-reads the studio; only widgets whose look changed are touched.
    void sync() { studioChanged(Studio::everything()); }
    // Re-reads what it shows of `parts`: the tool and brush (whose look follows the paper)
    // and the board's switches, size and Clear.
    void studioChanged(Studio::Changes parts);

    // The swatch rule: a preset sets the colour and its index; a free colour clears the
    // index, even when it equals a preset.
    void chooseSwatch(int index);
    void chooseCustomColor(const QColor &color);
    void choosePreset(int width);

    ToolButton *toolRow(Tool tool) const;
    SwatchButton *swatchButton(int index) const { return m_swatches.at(std::size_t(index)); }
    ColorWell *colorWell() const { return m_colorWell; }
    BrushPreview *preview() const { return m_preview; }
    ElidedLabel *widthValueLabel() const { return m_widthValue; }
    QSlider *widthSlider() const { return m_widthSlider; }
    ChromeButton *presetButton(int index) const { return m_presets.at(std::size_t(index)); }
    QWidget *nibAngleGroup() const { return m_angleGroup; }
    ElidedLabel *angleValueLabel() const { return m_angleValue; }
    QSlider *angleSlider() const { return m_angleSlider; }
    SwitchRow *pressureSwitch() const { return m_pressure; }
    SwitchRow *darkSwitch() const { return m_dark; }
    SwitchRow *gridSwitch() const { return m_grid; }
    ChromeButton *canvasSizeButton() const { return m_canvasSize; }
    ChromeButton *clearButton() const { return m_clear; }

private:
    QWidget *buildTools();
    QWidget *buildSwatches();
    QWidget *buildCustomColor();
    QWidget *buildSizeRow();
    QWidget *buildPresets();
    QWidget *buildNibAngle();
    QWidget *buildTips();
    void installToolKeys();
    void syncBrush();
    void syncBoard();

    Studio *m_studio;
    std::array<ToolButton *, 6> m_tools {};
    std::array<SwatchButton *, 8> m_swatches {};
    ColorWell *m_colorWell = nullptr;
    BrushPreview *m_preview = nullptr;
    ElidedLabel *m_widthValue = nullptr;
    QSlider *m_widthSlider = nullptr;
    std::array<ChromeButton *, 5> m_presets {};
    QWidget *m_angleGroup = nullptr;
    ElidedLabel *m_angleValue = nullptr;
    QSlider *m_angleSlider = nullptr;
    SwitchRow *m_pressure = nullptr;
    SwitchRow *m_dark = nullptr;
    SwitchRow *m_grid = nullptr;
    ChromeButton *m_canvasSize = nullptr;
    ChromeButton *m_clear = nullptr;
};

} // namespace tavlo
