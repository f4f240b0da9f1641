/*
 * Implements the Dialogs interface with modal Qt windows and the system clipboard. The only state
 * is the parent widget, read each time a dialog is built, so it may be set after construction and
 * a change applies from the next dialog on.
 */
#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace tavlo {

// Qt's real dialogs, parented to the main window.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) { }
    void setParent(QWidget *parent) { m_parent = parent; }

    std::optional<QString> savePanel(const QString &folder, const QString &proposedName,
                                     const QString &nameFilter) override;
    std::optional<QString> openPanel(const QString &folder, const QString &nameFilter) override;
    int question(const QString &message, const QString &informativeText,
                 const QStringList &buttons) override;
    std::optional<std::pair<QString, QString>> canvasSize(const QString &message,
                                                          const QString &informativeText,
                                                          const QString &width,
                                                          const QString &height) override;
    void errorAlert(const QString &message) override;
    void beep() override;
    void setClipboardImage(const QByteArray &png, const QByteArray &svg) override;
    const QMimeData *clipboard() override;

private:
    // Borrowed, not owned: it must outlive its use here. Null gives dialogs without a parent.
    QWidget *m_parent = nullptr;
};

} // namespace tavlo
