/*
 * Builds the tool, colour, brush and board controls as one column and keeps them in step with the
 * Studio. User input travels one way: a control's signal calls a Studio setter or command and does
 * not touch the other controls. The way back is studioChanged, which picks syncBrush, syncBoard or
 * both from the changed parts and copies the Studio's values into the widgets. Slider updates
 * block their signals on that return path, so showing a value does not become a new edit. The
 * tables for tools, swatches and width presets share their indices with the widget arrays, so all
 * child widgets must exist before the first sync.
 */
#include "interface/Sidebar.h"

#include "interface/BrushPreview.h"
#include "interface/StatusBar.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/Divider.h"
#include "interface/style/SectionHeader.h"
#include "interface/style/SwitchRow.h"
#include "interface/style/Theme.h"
#include "interface/style/TipRow.h"
#include "interface/style/ToolButton.h"
#include "studio/Studio.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace tavlo {

namespace {

// One line of the tool list, used twice: for the visible row and for its window-wide key.
struct ToolRowInfo {
    Tool tool;
    char key;
    const char *tooltip;
};

// The order here is the order on screen, and position i is also the row's place in m_tools. The
// key is written both in its own field and in the tooltip text, so a changed key has to be edited
// in both. Each key is a single Latin-1 character, as it is converted with fromLatin1.
constexpr std::array<ToolRowInfo, 6> toolRows { {
        { Tool::Select, 'V', "Select, move and resize images (V)" },
        { Tool::Pan, 'M', "Pan around the board (M, or hold Space)" },
        { Tool::Pen, 'P', "Round, pressure-sensitive pen (P)" },
        { Tool::Chisel, 'C', "Angled calligraphy nib (C)" },
        { Tool::Highlighter, 'H', "Translucent highlighter (H)" },
        { Tool::Eraser, 'E', "Erase parts of strokes (E)" },
} };

QLabel *textLabel(const QString &text, QWidget *parent, const QFont &font = Theme::uiFont(12))
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    return label;
}

// The numbers beside the sliders change while the user drags. Tabular figures give each digit the
// same width, so the text does not jitter, and eliding is off so that a value is not cut short.
ElidedLabel *valueLabel(QWidget *parent)
{
    auto *label = new ElidedLabel(Qt::ElideNone, parent);
    label->setFont(Theme::uiFont(12));
    label->setColor(Theme::secondaryLabel());
    label->setTabularFigures(true);
    return label;
}

// The sidebar scrolls under the pointer: a wheel turn that happens to pass over a slider must
// keep scrolling the column, not change the brush and stop the column. Only a slider the user
// moved to with the keyboard takes the wheel. The turn is handed to the column itself, as
// the widgets between would otherwise be asked first.
class ColumnSlider : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // Only Tab can give these sliders the focus, so having it means the user chose this slider
        // by keyboard.
        if (hasFocus()) {
            QSlider::wheelEvent(event);
            return;
        }
        // Climbs to the nearest enclosing scroll area, however many plain containers lie between:
        // a nib angle slider has its group and the sidebar above it before any column is reached.
        for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
            auto *column = qobject_cast<QAbstractScrollArea *>(above);
            if (!column)
                continue;
            QWidget *viewport = column->viewport();
            // The copy keeps the global position and recomputes the local one, because the
            // original's local position is relative to the slider. Deltas, phase and source are
            // carried over unchanged, so touchpad scrolling keeps its pixel steps and its begin
            // and end.
            QWheelEvent turn(viewport->mapFromGlobal(event->globalPosition()),
                             event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                             event->buttons(), event->modifiers(), event->phase(),
                             event->inverted(), event->source(), event->pointingDevice());
            // sendEvent delivers before it returns, so an event on the stack is enough and its
            // accepted state can be read straight afterwards.
            QCoreApplication::sendEvent(viewport, &turn);
            // Passes the column's answer on: a turn that it leaves unaccepted, for example at the
            // end of its range, stays open to the widgets above the slider.
            event->setAccepted(turn.isAccepted());
            return;
        }
        // Without a scroll area above, the ignored event takes Qt's normal way up through the
        // parents.
        event->ignore();
    }
};

QSlider *smallSlider(int minimum, int maximum, QWidget *parent)
{
    // The range is set before the caller connects valueChanged. setRange can move the initial
    // value of 0 up to the minimum and emit the signal, which would otherwise reach the Studio as
    // an edit.
    auto *slider = new ColumnSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    // Page Up and Page Down move by one unit, the same as an arrow key.
    slider->setPageStep(1);
    slider->setFixedHeight(18);
    // A click on the slider must not take the keyboard from the canvas (Space, arrows, [ ]).
    slider->setFocusPolicy(Qt::TabFocus);
    return slider;
}

// Skips the update when the text is already right, as the sync methods run for many changes that
// leave this value alone.
void setTextIfChanged(ElidedLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

void setSliderIfChanged(QSlider *slider, int value)
{
    if (slider->value() == value)
        return;
    // Showing the studio's value must not write it back.
    const QSignalBlocker blocker(slider);
    // The slider holds whole numbers while the Studio holds a double. A width of 3.6 is shown at
    // 4; with signals on, valueChanged would call setWidth(4) and the 3.6 would be lost. The
    // slider still repaints, since blocking stops only its signals.
    slider->setValue(value);
}

// Sidebar widgets sit on a transparent background so the column's panel colour shows.
QWidget *plainContainer(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

} // namespace

QString ChromeText::widthValue(double width)
{
    // The fraction is cut off, not rounded: 7.9 reads "7 px". syncBrush marks the active preset by
    // the same whole number, so the label and the preset agree.
    return QString::number(qint64(width)) + QStringLiteral(" px");
}

QString ChromeText::angleValue(double angle)
{
    return QString::number(qint64(angle)) + QStringLiteral("°");
}

// ---- Sidebar

Sidebar::Sidebar(Studio *studio, QWidget *parent) : QWidget(parent), m_studio(studio)
{
    // Rows are added from top to bottom, and the build methods also fill the member pointers that
    // the connections and the sync methods use. The order is therefore build, connect, install
    // keys, sync.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 16);
    column->setSpacing(6);

    column->addWidget(new SectionHeader(QStringLiteral("TOOLS"), this));
    column->addWidget(buildTools());
    column->addWidget(new SectionHeader(QStringLiteral("COLOR"), this));
    column->addWidget(buildSwatches());
    column->addWidget(buildCustomColor());
    column->addWidget(new SectionHeader(QStringLiteral("BRUSH"), this));

    m_preview = new BrushPreview(studio, this);
    auto *previewBox = plainContainer(this);
    auto *previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(0, 0, 0, 4);
    previewLayout->addWidget(m_preview, 0, Qt::AlignLeft);
    column->addWidget(previewBox);

    column->addWidget(buildSizeRow());
    // The slider works in whole pixels, so the Studio's limits are converted to int for its range.
    m_widthSlider = smallSlider(int(Studio::minWidth), int(Studio::maxWidth), this);
    m_widthSlider->setToolTip(QStringLiteral("Brush size ([ and ] keys)"));
    m_widthSlider->setAccessibleName(QStringLiteral("Size"));
    column->addWidget(m_widthSlider);
    column->addWidget(buildPresets());
    column->addWidget(buildNibAngle());

    m_pressure = new SwitchRow(QStringLiteral("Pen pressure"), this);
    m_pressure->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_pressure);

    column->addWidget(new SectionHeader(QStringLiteral("BOARD"), this));
    m_dark = new SwitchRow(QStringLiteral("Black background"), this);
    m_grid = new SwitchRow(QStringLiteral("Dot grid"), this);
    column->addWidget(m_dark);
    column->addWidget(m_grid);

    m_canvasSize = new ChromeButton(QString(), this);
    m_canvasSize->setIcon(
            IconSource::symbol(QStringLiteral("transform-scale"), QStringLiteral("AspectRatio")));
    m_canvasSize->setToolTip(QStringLiteral("Change canvas size"));
    m_canvasSize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_canvasSize->setTabularFigures(true);
    column->addSpacing(4);
    column->addWidget(m_canvasSize);

    m_clear = new ChromeButton(QStringLiteral("Clear board"), this);
    m_clear->setIcon(IconSource::bundle(QStringLiteral("Clear")), 15);
    m_clear->setIconSpacing(8);
    m_clear->setToolTip(QStringLiteral("Erase everything (Ctrl+Shift+K). Undo with Ctrl+Z."));
    m_clear->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_clear);

    column->addSpacing(12);
    column->addWidget(buildTips());
    // The stretch takes the spare height in a tall window, which keeps the rows together at the
    // top.
    column->addStretch(1);

    // The handlers only tell the Studio. They leave the labels and other controls alone, which are
    // refreshed through studioChanged.
    connect(m_widthSlider, &QSlider::valueChanged, this,
            [this](int value) { m_studio->setWidth(value); });
    connect(m_angleSlider, &QSlider::valueChanged, this,
            [this](int value) { m_studio->setAngle(value); });
    connect(m_pressure, &SwitchRow::toggled, this, [this](bool on) { m_studio->setPressure(on); });
    connect(m_dark, &SwitchRow::toggled, this, [this](bool on) { m_studio->setDark(on); });
    connect(m_grid, &SwitchRow::toggled, this, [this](bool on) { m_studio->setGrid(on); });
    connect(m_canvasSize, &QAbstractButton::clicked, this,
            [this] { m_studio->chooseCanvasSize(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_studio->clearBoard(); });
    connect(m_colorWell, &ColorWell::colorChosen, this,
            [this](const QColor &color) { chooseCustomColor(color); });

    installToolKeys();
    // Comes last because syncBrush and syncBoard use the child pointers without null checks.
    sync();
}

QWidget *Sidebar::buildTools()
{
    auto *box = plainContainer(this);
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    for (std::size_t i = 0; i < toolRows.size(); ++i) {
        const ToolRowInfo &info = toolRows[i];
        const QString name = toolName(info.tool);
        auto *row = new ToolButton(name, name, QString(QChar::fromLatin1(info.key)), box);
        row->setToolTip(QString::fromUtf8(info.tooltip));
        const Tool tool = info.tool;
        connect(row, &QAbstractButton::clicked, this, [this, tool] { m_studio->select(tool); });
        // Stored at the table's index, which syncBrush and toolRow rely on to match a row with its
        // tool.
        m_tools[i] = row;
        list->addWidget(row);
    }
    return box;
}

QWidget *Sidebar::buildSwatches()
{
    auto *box = plainContainer(this);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (std::size_t i = 0; i < swatchPalette.size(); ++i) {
        auto *swatch = new SwatchButton(QString::fromUtf8(swatchPalette[i].name), box);
        const int index = int(i);
        // The handler carries the index, not the colour, because the Studio is told which swatch
        // was chosen as well as its colour.
        connect(swatch, &QAbstractButton::clicked, this, [this, index] { chooseSwatch(index); });
        m_swatches[i] = swatch;
        // Fills four columns row by row: index 5 gives 5 / 4 = 1 and 5 % 4 = 1, the second swatch
        // of the second row.
        grid->addWidget(swatch, index / 4, index % 4);
    }
    return box;
}

QWidget *Sidebar::buildCustomColor()
{
    auto *box = plainContainer(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(textLabel(QStringLiteral("Custom color"), box), 0, Qt::AlignVCenter);
    m_colorWell = new ColorWell(box);
    row->addWidget(m_colorWell, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return box;
}

QWidget *Sidebar::buildSizeRow()
{
    auto *box = plainContainer(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textLabel(QStringLiteral("Size"), box), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_widthValue = valueLabel(box);
    row->addWidget(m_widthValue, 0, Qt::AlignVCenter);
    return box;
}

QWidget *Sidebar::buildPresets()
{
    auto *box = plainContainer(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    for (std::size_t i = 0; i < widthPresets.size(); ++i) {
        const int width = widthPresets[i];
        auto *button = new ChromeButton(QString::number(width), box);
        button->setButtonStyle({ .prominent = false, .active = false, .compact = true });
        // Equal shares of the row whatever the titles' widths.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The button's title is the bare number, so the unit is added for screen readers.
        button->setAccessibleName(QString::number(width) + QStringLiteral(" px"));
        connect(button, &QAbstractButton::clicked, this, [this, width] { choosePreset(width); });
        m_presets[i] = button;
        row->addWidget(button, 1);
    }
    return box;
}

QWidget *Sidebar::buildNibAngle()
{
    // The label, value and slider share this container, so syncBrush can hide the whole group with
    // one call and the column closes the gap.
    m_angleGroup = plainContainer(this);
    auto *group = new QVBoxLayout(m_angleGroup);
    group->setContentsMargins(0, 4, 0, 0);
    group->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textLabel(QStringLiteral("Nib angle"), m_angleGroup), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_angleValue = valueLabel(m_angleGroup);
    row->addWidget(m_angleValue, 0, Qt::AlignVCenter);
    group->addLayout(row);
    m_angleSlider = smallSlider(0, 180, m_angleGroup);
    m_angleSlider->setAccessibleName(QStringLiteral("Nib angle"));
    group->addWidget(m_angleSlider);
    return m_angleGroup;
}

QWidget *Sidebar::buildTips()
{
    static const std::array<std::pair<const char *, const char *>, 5> tips { {
            { "Shift", "+ draw: straight line" },
            { "Space", "+ drag: pan" },
            { "[ ]", "brush size" },
            { "Ctrl+V", "or drop: add image" },
            { "Pinch", "or Ctrl-scroll: zoom" },
    } };

    class TipsPanel : public QWidget
    {
    public:
        // A local class without Q_OBJECT is enough here, as it only overrides painting and has no
        // signals or slots.
        explicit TipsPanel(QWidget *parent) : QWidget(parent) { }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(Theme::smoothRoundedRect(QRectF(rect()), 8), Theme::white(0.035));
        }
    };

    auto *panel = new TipsPanel(this);
    auto *list = new QVBoxLayout(panel);
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(5);
    for (const auto &[key, text] : tips)
        list->addWidget(new TipRow(QString::fromUtf8(key), QString::fromUtf8(text), panel));
    return panel;
}

void Sidebar::installToolKeys()
{
    // Bare keys, window-wide. A focused text field claims printable keys first, so typing
    // there never switches tools; Ctrl+H and Shift+H are different sequences and do not
    // match.
    for (const ToolRowInfo &info : toolRows) {
        // The sidebar owns the shortcuts, so they end with it. They call select just as a click on
        // the row does, and the highlight then follows from the Studio's state.
        auto *shortcut = new QShortcut(QKeySequence(QString(QChar::fromLatin1(info.key))), this);
        shortcut->setContext(Qt::WindowShortcut);
        const Tool tool = info.tool;
        connect(shortcut, &QShortcut::activated, this, [this, tool] { m_studio->select(tool); });
    }
}

ToolButton *Sidebar::toolRow(Tool tool) const
{
    // Searches by tool because the table order is the display order, not the enum's value. A tool
    // without a row gives null, which the caller has to expect.
    for (std::size_t i = 0; i < toolRows.size(); ++i) {
        if (toolRows[i].tool == tool)
            return m_tools[i];
    }
    return nullptr;
}

void Sidebar::chooseSwatch(int index)
{
    // Passes on the palette's own colour, not the displayedColor shown on the dot. The index goes
    // with it so that syncBrush can mark the swatch; at() throws on an index outside the palette.
    m_studio->setColor(swatchPalette.at(std::size_t(index)).color(), index);
}

void Sidebar::chooseCustomColor(const QColor &color)
{
    // Without an index no swatch is marked, even when the chosen colour equals one in the palette,
    // since syncBrush compares indices and not colours.
    m_studio->setColor(color, std::nullopt);
}

void Sidebar::choosePreset(int width)
{
    m_studio->setWidth(width);
}

void Sidebar::studioChanged(Studio::Changes parts)
{
    using Change = Studio::Change;
    // Paper stands in both masks: syncBrush redoes the swatch dots through displayedColor, and
    // syncBoard the background and grid switches. The two tests are independent, so one signal
    // with several parts can run both.
    if (parts & (Change::Tool | Change::Brush | Change::Paper))
        syncBrush();
    if (parts & (Change::Paper | Change::CanvasSize | Change::Content | Change::Job))
        syncBoard();
}

void Sidebar::syncBrush()
{
    const Tool tool = m_studio->tool();
    // Sets each row, not just the new one, so the previously selected row is cleared in the same
    // pass.
    for (std::size_t i = 0; i < toolRows.size(); ++i)
        m_tools[i]->setSelected(toolRows[i].tool == tool);

    const std::optional<int> swatch = m_studio->swatch();
    for (std::size_t i = 0; i < swatchPalette.size(); ++i) {
        // The optional is tested before it is read; with a custom colour it is empty and each
        // swatch becomes unselected.
        m_swatches[i]->setSelected(swatch && *swatch == int(i));
        m_swatches[i]->setDotColor(m_studio->displayedColor(swatchPalette[i].color()));
    }
    m_colorWell->setColor(m_studio->color());

    m_preview->sync();
    const double width = m_studio->width();
    setTextIfChanged(m_widthValue, ChromeText::widthValue(width));
    // Clamped before rounding, so the value stays within the slider's limits. A width of 7.6 puts
    // the handle at 8, while the label beside it reads 7.
    setSliderIfChanged(m_widthSlider,
                       int(std::lround(std::clamp(width, Studio::minWidth, Studio::maxWidth))));
    // A preset lights up for the whole pixel: 4.8 becomes 4 and would mark a preset of 4, where
    // comparing the double itself would mark none.
    const qint64 wholeWidth = qint64(width);
    for (std::size_t i = 0; i < widthPresets.size(); ++i)
        m_presets[i]->setActive(wholeWidth == widthPresets[i]);

    const bool nib = tool == Tool::Chisel || tool == Tool::Highlighter;
    // isVisibleTo answers as if the sidebar were shown. isVisible would be false for everything
    // until the window appears, so the comparison would not tell whether the group itself had been
    // hidden.
    if (m_angleGroup->isVisibleTo(this) != nib)
        m_angleGroup->setVisible(nib);
    setTextIfChanged(m_angleValue, ChromeText::angleValue(m_studio->angle()));
    // The angle is refreshed even while its group is hidden, so the slider is already right when a
    // nib tool brings it back.
    setSliderIfChanged(m_angleSlider, int(std::lround(std::clamp(m_studio->angle(), 0.0, 180.0))));
    m_pressure->setOn(m_studio->pressure());
}

void Sidebar::syncBoard()
{
    const Board &board = m_studio->board();
    m_dark->setOn(board.isDark());
    m_grid->setOn(board.grid);
    const QString size = ChromeText::canvasSize(board);
    // The text is compared first, so content and job changes that leave the size alone do not set
    // the button's text again.
    if (m_canvasSize->text() != size)
        m_canvasSize->setText(size);
    // What a running job refuses is disabled before it can be asked for.
    const bool edits = m_studio->allows(Input::BoardEdit);
    // Clearing needs a permitted edit and something to erase: an empty board keeps the button
    // disabled even when no job is running.
    if (m_clear->isEnabled() != (edits && board.hasContent()))
        m_clear->setEnabled(edits && board.hasContent());
    // These depend on permission alone. The explicit list type is needed because the pointers have
    // different classes and share only the QWidget base.
    for (QWidget *control : std::initializer_list<QWidget *> { m_dark, m_grid, m_canvasSize }) {
        if (control->isEnabled() != edits)
            control->setEnabled(edits);
    }
}

} // namespace tavlo
