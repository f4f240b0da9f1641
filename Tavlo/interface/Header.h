#pragma once

#include "studio/Studio.h"

#include <QWidget>

namespace tavlo {

class ChromeButton;
class ElidedLabel;
class Studio;

// The top row: brand, unsaved-changes dot, board name, history and document buttons.
class Header : public QWidget
{
    Q_OBJECT
public:
    explicit Header(Studio *studio, QWidget *parent = nullptr);

    // Re-reads the studio; unchanged widgets are left alone.
    void sync();
    // Re-reads what it shows of `parts`: the name, the dirty dot, undo and redo.
    void studioChanged(Studio::Changes parts);

    QWidget *dirtyDot() const { return m_dot; }
    ElidedLabel *nameLabel() const { return m_name; }
    ChromeButton *undoButton() const { return m_undo; }
    ChromeButton *redoButton() const { return m_redo; }
    ChromeButton *newButton() const { return m_new; }
    ChromeButton *openButton() const { return m_open; }
    ChromeButton *saveButton() const { return m_save; }
    ChromeButton *copyButton() const { return m_copy; }
    ChromeButton *exportButton() const { return m_export; }

private:
    Studio *m_studio;
    QWidget *m_dot;
    ElidedLabel *m_name;
    ChromeButton *m_undo;
    ChromeButton *m_redo;
    ChromeButton *m_new;
    ChromeButton *m_open;
    ChromeButton *m_save;
    ChromeButton *m_copy;
    ChromeButton *m_export;
};

} // namespace tavlo
