#pragma once

#include <QObject>
#include <QStringList>

namespace tavlo {

class Studio;

// Boards to open, from the command line and from later starts, one at a time through
// Open's own path (so a dirty board still gets the save question). Never from inside
// another dialog or menu: a hand-over can arrive while one is open, and the question would
// then stack on top of it. Never while a board is still being read either, the recovered
// one at start-up included: the board handed over waits for it and then replaces it as
// Open would, instead of being refused.
class OpenQueue : public QObject
{
public:
    OpenQueue(Studio *studio, QObject *parent);

    void add(const QString &file);

private:
    void later(int ms);
    void openNext();

    Studio *m_studio;
    QStringList m_files;
    bool m_opening = false;
};

} // namespace tavlo
