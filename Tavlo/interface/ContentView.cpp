/*
 * Builds the window's frame around the board and keeps the header, sidebar and status bar in step
 * with the Studio. One connection to Studio::changed passes each set of changed parts to the three
 * areas, while sync() calls all three without such a set. The sidebar scrolls inside a QScrollArea
 * whose own bar is switched off, and a second bar laid over it mirrors the range and value of the
 * hidden one. With TAVLO_DUMP_LAYOUT set, resizes and status line changes restart a timer whose
 * timeout writes layoutJson() to the named file.
 */
#include "interface/ContentView.h"

#include "interface/Header.h"
#include "interface/Sidebar.h"
#include "interface/StatusBar.h"
#include "interface/style/Divider.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavlo {

// The column must be created before the bar that takes it as parent, and the declaration order in
// the class ensures that. The sidebar starts without a parent and gets one from setWidget().
ContentView::ContentView(Studio *studio, QWidget *board, QWidget *parent)
    : QWidget(parent), m_studio(studio), m_header(new Header(studio, this)),
      m_sidebar(new Sidebar(studio)), m_sidebarColumn(new QScrollArea(this)),
      m_sidebarBar(new QScrollBar(Qt::Vertical, m_sidebarColumn)), m_board(board),
      m_statusBar(new StatusBar(studio, this))
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(colours);
    setMinimumSize(1000, 660);

    m_sidebarColumn->setWidget(m_sidebar);
    m_sidebarColumn->setWidgetResizable(true);
    m_sidebarColumn->setFrameShape(QFrame::NoFrame);
    m_sidebarColumn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Switching the bar off only hides it: it still holds the range and position of the viewport,
    // which the overlaid bar is wired to below.
    m_sidebarColumn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarColumn->setFixedWidth(sidebarWidth);
    m_sidebarColumn->setFocusPolicy(Qt::NoFocus);
    m_sidebarColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    QPalette panel = m_sidebarColumn->palette();
    panel.setColor(QPalette::Window, Theme::panel());
    m_sidebarColumn->setPalette(panel);
    m_sidebarColumn->viewport()->setAutoFillBackground(true);
    m_sidebarColumn->viewport()->setPalette(panel);
    // Has to follow setWidget(), which turns the widget's background filling on. Left on, it would
    // cover the panel colour painted by the viewport.
    m_sidebar->setAutoFillBackground(false);

    // The column's own bar would take its width from the rows. This one lies in the rows'
    // right margin, over nothing, and shows only while the rows do not fit, so that a window
    // too short for them says that there is more below.
    m_sidebarBar->setObjectName(QStringLiteral("sidebarScrollBar"));
    m_sidebarBar->setAccessibleName(QStringLiteral("Sidebar"));
    // With a bar width of 8 this gives an 8px track and a 4px radius, so the handle's ends are
    // fully round.
    m_sidebarBar->setStyleSheet(
            QStringLiteral(
                    "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
                    "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70);"
                    " border-radius: %2px; min-height: 32px; }"
                    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                    " { height: 0; border: none; background: none; }"
                    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                    " { background: none; }")
                    .arg(sidebarBarWidth)
                    .arg(sidebarBarWidth / 2));
    m_sidebarBar->hide();
    // The bar and the viewport are siblings inside the column, so the bar has to be on top to be
    // seen and to get the mouse.
    m_sidebarBar->raise();
    QScrollBar *inner = m_sidebarColumn->verticalScrollBar();
    // Rows 700 high in a viewport of 600 give a range of 0 to 100 and a page step of 600, which
    // sizes the handle. When the rows fit, the range is 0 to 0 and the bar hides.
    connect(inner, &QScrollBar::rangeChanged, m_sidebarBar, [this, inner](int low, int high) {
        m_sidebarBar->setRange(low, high);
        m_sidebarBar->setPageStep(inner->pageStep());
        m_sidebarBar->setVisible(high > low);
    });
    // The two connections feed each other, but setValue() emits valueChanged only for a different
    // value, so the exchange stops after one round.
    connect(inner, &QScrollBar::valueChanged, m_sidebarBar, &QScrollBar::setValue);
    connect(m_sidebarBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    // No layout manages the bar, so eventFilter() has to place it whenever the column changes
    // size.
    m_sidebarColumn->installEventFilter(this);

    board->setParent(this);
    board->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(m_sidebarColumn);
    middle->addWidget(new Divider(Qt::Vertical, this));
    middle->addWidget(board, 1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_header);
    stack->addWidget(new Divider(Qt::Horizontal, this));
    stack->addLayout(middle, 1);
    stack->addWidget(new Divider(Qt::Horizontal, this));
    stack->addWidget(m_statusBar);

    // The timer is created further down and only on request, so the pointer is tested when the
    // signal arrives, not when the connection is made.
    connect(studio, &Studio::changed, this, [this](Studio::Changes parts) {
        m_header->studioChanged(parts);
        m_sidebar->studioChanged(parts);
        m_statusBar->studioChanged(parts);
        if (m_layoutDump && (parts & Studio::Change::StatusLine))
            m_layoutDump->start();
    });

    if (qEnvironmentVariableIsSet("TAVLO_DUMP_LAYOUT")) {
        m_layoutDump = new QTimer(this);
        m_layoutDump->setSingleShot(true);
        // start() on a running timer begins the wait anew, so a burst ends in one write: resizes
        // at 0, 50 and 100 ms give a single file at about 250 ms.
        m_layoutDump->setInterval(150);
        connect(m_layoutDump, &QTimer::timeout, this, [this] {
            // Replaced whole: a check may read it at any moment.
            QSaveFile file(qEnvironmentVariable("TAVLO_DUMP_LAYOUT"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(layoutJson());
                file.commit();
            }
        });
    }
}

// Left to the base classes, the connection would last until ~QObject, which runs after ~QWidget
// has deleted the children that the lambda calls.
ContentView::~ContentView()
{
    // Hiding and deleting the children can still change the Studio (the canvas resets its
    // input as the window goes); the areas may be gone by then.
    disconnect(m_studio, nullptr, this, nullptr);
}

void ContentView::sync()
{
    m_header->sync();
    m_sidebar->sync();
    m_statusBar->sync();
}

QByteArray ContentView::layoutJson() const
{
    // mapTo() needs an ancestor of the widget or the widget itself, so all of these must sit
    // inside window(). The window's own rectangle therefore starts at 0, 0.
    const auto rectOf = [this](const QWidget *widget) {
        const QPoint origin = widget->mapTo(window(), QPoint(0, 0));
        return QJsonObject { { QStringLiteral("x"), origin.x() },
                             { QStringLiteral("y"), origin.y() },
                             { QStringLiteral("width"), widget->width() },
                             { QStringLiteral("height"), widget->height() } };
    };
    const QJsonObject layout {
        { QStringLiteral("window"), rectOf(window()) },
        { QStringLiteral("content"), rectOf(this) },
        { QStringLiteral("header"), rectOf(m_header) },
        { QStringLiteral("sidebar"), rectOf(m_sidebarColumn) },
        { QStringLiteral("board"), rectOf(m_board) },
        { QStringLiteral("statusBar"), rectOf(m_statusBar) },
        { QStringLiteral("statusText"), m_statusBar->inputStatusText() },
    };
    return QJsonDocument(layout).toJson(QJsonDocument::Indented);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_layoutDump)
        m_layoutDump->start();
}

// A column 224 wide and 600 high puts the bar at x = 224 - 8 - 3 = 213, y = 3, with a height of
// 594. The column already has its new size when the event arrives, and the event is passed on, so
// the scroll area still handles it.
bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sidebarColumn && event->type() == QEvent::Resize) {
        const int inset = 3;
        m_sidebarBar->setGeometry(m_sidebarColumn->width() - sidebarBarWidth - inset, inset,
                                  sidebarBarWidth, m_sidebarColumn->height() - 2 * inset);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
