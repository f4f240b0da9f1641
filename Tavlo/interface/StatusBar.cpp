/*
 * Derives the status bar's texts from the studio's values and lays out the row that shows them.
 * Data runs one way: studioChanged reads the parts named in its flags and writes them to the dot,
 * the labels and the zoom button. The buttons call the studio or ZoomCommands and leave the labels
 * alone, so a new zoom shows only once studioChanged is called with the zoom flag.
 */
#include "interface/StatusBar.h"

#include "interface/ZoomCommands.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/ColorDot.h"
#include "interface/style/Divider.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"

#include <QHBoxLayout>

#include <cmath>

namespace tavlo {

QString ChromeText::canvasSize(const Board &board)
{
    const QSizeF size = effectiveCanvasSize(board);
    // Going through an integer also avoids exponent form: QString::number would write the double
    // 1000000 as "1e+06".
    return QString::number(qint64(size.width())) + QStringLiteral(" × ")
            + QString::number(qint64(size.height()));
}

QString ChromeText::zoomTitle(double zoom)
{
    return QString::number(std::llround(zoom * 100)) + u'%';
}

QString ChromeText::toolHint(Tool tool)
{
    // There is no default case, so a compiler that checks enum switches can point out a tool
    // without a hint. Such a tool would get the empty text at the end.
    switch (tool) {
    case Tool::Select:
        return QStringLiteral(
                "Click an image to select · drag its corner to resize · arrow keys nudge");
    case Tool::Pan:
        return QStringLiteral("Drag to move around the board");
    case Tool::Pen:
    case Tool::Chisel:
    case Tool::Highlighter:
        return QStringLiteral("Hold Shift for a straight line · Space to pan · [ ] change size");
    case Tool::Eraser:
        return QStringLiteral("Erases ink only; images stay · [ ] change size");
    }
    return {};
}

bool ChromeText::isTabletStatus(const QString &inputStatus)
{
    // The word must come first: "Tablet ready" matches, "No Tablet" doesn't.
    return inputStatus.startsWith(QStringLiteral("Tablet"), Qt::CaseSensitive);
}

namespace {

// Shared by the four zoom controls, so they get the same font and measurements.
constexpr ChromeButtonStyle compactStyle { .prominent = false, .active = false, .compact = true };

// The parent owns the button and deletes it.
ChromeButton *compactButton(const QString &title, const QString &tooltip, QWidget *parent)
{
    auto *button = new ChromeButton(title, parent);
    button->setButtonStyle(compactStyle);
    button->setToolTip(tooltip);
    return button;
}

} // namespace

// The child widgets are made in the initialiser list, then styled, laid out and connected. The
// percent button starts without a title and gets it from the sync at the end.
StatusBar::StatusBar(Studio *studio, QWidget *parent)
    : QWidget(parent), m_studio(studio), m_dot(new ColorDot(6, Theme::standardGrey(), this)),
      m_status(new ElidedLabel(Qt::ElideRight, this)),
      m_hint(new ElidedLabel(Qt::ElideRight, this)),
      m_canvasSize(new ElidedLabel(Qt::ElideNone, this)),
      m_fit(compactButton(QStringLiteral("Fit"), QStringLiteral("Zoom to fit (Ctrl+9)"), this)),
      m_zoomOut(symbolButton(
              IconSource::symbol(QStringLiteral("list-remove"), QStringLiteral("Minus")), 11,
              QStringLiteral("Zoom out"), QStringLiteral("Zoom out (Ctrl+−)"), compactStyle, this)),
      m_zoomPercent(compactButton(QString(), QStringLiteral("Actual size (Ctrl+0)"), this)),
      m_zoomIn(symbolButton(IconSource::symbol(QStringLiteral("list-add"), QStringLiteral("Plus")),
                            11, QStringLiteral("Zoom in"), QStringLiteral("Zoom in (Ctrl+=)"),
                            compactStyle, this))
{
    // With this set, Qt fills the widget with the palette's Window colour, which is why the bar's
    // colour goes into the palette.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::statusBar());
    setPalette(colours);

    const QFont caption = Theme::captionFont();
    for (ElidedLabel *label : { m_status, m_hint, m_canvasSize })
        label->setFont(caption);
    m_hint->setColor(Theme::secondaryLabel());
    m_canvasSize->setColor(Theme::secondaryLabel());
    // Preferred lets the layout narrow the status when space is short, and its label is set to
    // elide on the right. The canvas size is Fixed with ElideNone, so the layout keeps it at its
    // full width.
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_canvasSize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_canvasSize->setTabularFigures(true);

    // A floor of 52 keeps the neighbouring buttons still when the title grows from "99%" to
    // "100%", as long as both fit within it.
    m_zoomPercent->setMinimumButtonWidth(52);
    m_zoomPercent->setTabularFigures(true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    // The hint's padding on the left.
    row->addSpacing(12);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    // The one expanding item in the row takes the spare width and so pushes the canvas size and
    // the buttons to the right end.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_canvasSize, 0, Qt::AlignVCenter);
    // The canvas size's padding on the right.
    row->addSpacing(6);
    for (ChromeButton *button : { m_fit, m_zoomOut, m_zoomPercent, m_zoomIn })
        row->addWidget(button, 0, Qt::AlignVCenter);

    // The canvas is asked for at each click, not kept, and may be null: zoomToFit then does
    // nothing.
    connect(m_fit, &QAbstractButton::clicked, this,
            [this] { ZoomCommands::zoomToFit(*m_studio, m_studio->canvas()); });
    connect(m_zoomOut, &QAbstractButton::clicked, this, [this] { m_studio->zoomOut(); });
    connect(m_zoomPercent, &QAbstractButton::clicked, this,
            [this] { ZoomCommands::actualSize(*m_studio); });
    connect(m_zoomIn, &QAbstractButton::clicked, this, [this] { m_studio->zoomIn(); });
    // Must stay last, since a full sync writes to the widgets made and set up above.
    sync();
}

void StatusBar::studioChanged(Studio::Changes parts)
{
    using Change = Studio::Change;
    if (parts & Change::StatusLine) {
        const QString status = m_studio->inputStatus();
        m_dot->setColor(ChromeText::isTabletStatus(status) ? Theme::standardGreen()
                                                           : Theme::standardGrey());
        m_status->setText(status);
    }
    if (parts & Change::Tool)
        m_hint->setText(ChromeText::toolHint(m_studio->tool()));
    if (parts & Change::CanvasSize)
        m_canvasSize->setText(ChromeText::canvasSize(m_studio->board()));
    if (parts & Change::Zoom) {
        const QString zoom = ChromeText::zoomTitle(m_studio->zoom());
        // The zoom can change without changing its title: 1.001 and 1.004 both read "100%", and
        // the button is then left alone.
        if (m_zoomPercent->text() != zoom)
            m_zoomPercent->setText(zoom);
    }
}

QColor StatusBar::statusDotColor() const
{
    return m_dot->color();
}

QString StatusBar::inputStatusText() const
{
    return m_status->text();
}

QString StatusBar::hintText() const
{
    return m_hint->text();
}

QString StatusBar::canvasSizeText() const
{
    return m_canvasSize->text();
}

} // namespace tavlo
