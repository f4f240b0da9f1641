#include "platform/QtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

namespace tavlo {

std::optional<QString> QtDialogs::savePanel(const QString &proposedName, const QString &nameFilter)
{
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter);
    const int dot = nameFilter.indexOf(QLatin1String("*."));
    if (dot >= 0)
        dialog.setDefaultSuffix(nameFilter.mid(dot + 2).section(QLatin1Char(')'), 0, 0));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::openPanel(const QString &nameFilter)
{
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), QString(), nameFilter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

int QtDialogs::question(const QString &message, const QString &informativeText,
                        const QStringList &buttons)
{
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    QList<QAbstractButton *> added;
    for (const QString &title : buttons) {
        const bool isCancel = title == QLatin1String("Cancel");
        QPushButton *button = box.addButton(title, isCancel ? QMessageBox::RejectRole
                                                            : QMessageBox::AcceptRole);
        if (isCancel)
            box.setEscapeButton(button);
        added.append(button);
    }
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

void QtDialogs::errorAlert(const QString &message)
{
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Critical);
    box.setText(message);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::setClipboardPng(const QByteArray &png)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setMimeData(data);
}

const QMimeData *QtDialogs::clipboard()
{
    return QApplication::clipboard()->mimeData();
}

} // namespace tavlo
