#pragma once

#include <QWidget>

class QScrollArea;
class QScrollBar;
class QTimer;

namespace tavlo {

class Header;
class Sidebar;
class StatusBar;
class Studio;

// The window's content: the header across the top, the sidebar column on the left, the
// board filling the rest and the status bar along the bottom, with thin dividers between.
// Every studio change is passed to the three areas, which touch only what changed.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 224;
    // Narrower than the sidebar's right margin, which it lies in.
    static constexpr int sidebarBarWidth = 8;

    // `board` is the scroll host of the canvas; the view takes it over as a child.
    ContentView(Studio *studio, QWidget *board, QWidget *parent = nullptr);
    ~ContentView() override;

    Header *header() const { return m_header; }
    Sidebar *sidebar() const { return m_sidebar; }
    QScrollArea *sidebarColumn() const { return m_sidebarColumn; }
    // Shown while the sidebar is taller than its column; scrolls it.
    QScrollBar *sidebarScrollBar() const { return m_sidebarBar; }
    QWidget *board() const { return m_board; }
    StatusBar *statusBar() const { return m_statusBar; }

    void sync();

    // The areas' rectangles in window coordinates and the status line's text as JSON, for
    // checks of the real window (written to the file named by TAVLO_DUMP_LAYOUT after every
    // resize and every change of the status line).
    QByteArray layoutJson() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Studio *m_studio;
    Header *m_header;
    Sidebar *m_sidebar;
    QScrollArea *m_sidebarColumn;
    QScrollBar *m_sidebarBar;
    QWidget *m_board;
    StatusBar *m_statusBar;
    QTimer *m_layoutDump = nullptr;
};

} // namespace tavlo
