/*
 * Shows each dialog modally, waits for the user and turns the outcome into a plain value: a path,
 * a button index, a pair of texts, or nothing on cancel. Every dialog is made for one call and
 * gone when it returns, so nothing carries over to the next. The clipboard methods work on the
 * application's clipboard, which owns the data on it.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

namespace tavlo {

std::optional<QString> QtDialogs::savePanel(const QString &folder, const QString &proposedName,
                                            const QString &nameFilter)
{
    QFileDialog dialog(m_parent, QString(), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter);
    // The suffix for a name typed without one comes from the filter: "PNG image (*.png)" is cut
    // after "*." to "png)" and then before the bracket to "png". A filter without "*." sets none.
    const int dot = nameFilter.indexOf(QLatin1String("*."));
    if (dot >= 0)
        dialog.setDefaultSuffix(nameFilter.mid(dot + 2).section(QLatin1Char(')'), 0, 0));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtDialogs::openPanel(const QString &folder, const QString &nameFilter)
{
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), folder, nameFilter);
    // Qt reports a cancelled panel as an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Returns the index in `buttons` of the one clicked: with {"Delete", "Cancel"}, Delete is 0 and
// Cancel is 1. The result is -1 when the clicked button is not in the list, as with an empty list,
// where Qt adds its own OK.
int QtDialogs::question(const QString &message, const QString &informativeText,
                        const QStringList &buttons)
{
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    // Kept in the caller's order, since the box arranges its buttons by role and platform.
    QList<QAbstractButton *> added;
    for (const QString &title : buttons) {
        const bool isCancel = title == QLatin1String("Cancel");
        QPushButton *button =
                box.addButton(title, isCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        // Escape and closing the window then count as Cancel.
        if (isCancel)
            box.setEscapeButton(button);
        added.append(button);
    }
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

// Returns both texts just as typed, with no check that they are numbers; that is left to the
// caller.
std::optional<std::pair<QString, QString>> QtDialogs::canvasSize(const QString &message,
                                                                 const QString &informativeText,
                                                                 const QString &width,
                                                                 const QString &height)
{
    QDialog dialog(m_parent);
    dialog.setWindowTitle(message);
    // Widgets made with new here have the dialog, or the row inside it, as parent and are deleted
    // with it.
    auto *layout = new QVBoxLayout(&dialog);

    auto *title = new QLabel(message, &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *info = new QLabel(informativeText, &dialog);
    info->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(info);

    // Label, field, label, field in one row of 310 by 26 points, spacing 8.
    auto *row = new QWidget(&dialog);
    row->setFixedSize(310, 26);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto *widthField = new QLineEdit(width, row);
    auto *heightField = new QLineEdit(height, row);
    widthField->setAlignment(Qt::AlignRight);
    heightField->setAlignment(Qt::AlignRight);
    widthField->setAccessibleName(QStringLiteral("Width"));
    heightField->setAccessibleName(QStringLiteral("Height"));
    rowLayout->addWidget(new QLabel(QStringLiteral("Width"), row));
    rowLayout->addWidget(widthField);
    rowLayout->addWidget(new QLabel(QStringLiteral("Height"), row));
    rowLayout->addWidget(heightField);
    layout->addWidget(row);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *resize =
            buttons->addButton(QStringLiteral("Resize"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    resize->setDefault(true);
    // The button box only emits signals; without these two connections a click would not close the
    // dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // With the text selected, typing replaces the old width at once.
    widthField->setFocus();
    widthField->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return std::make_pair(widthField->text(), heightField->text());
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

void QtDialogs::setClipboardImage(const QByteArray &png, const QByteArray &svg)
{
    // The clipboard takes ownership in setMimeData(), so this is not deleted here. Both formats go
    // in one object because a second setMimeData() would replace the first.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    // An empty SVG is left out, so that receivers are not offered a format with no content.
    if (!svg.isEmpty())
        data->setData(QStringLiteral("image/svg+xml"), svg);
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setMimeData(data);
}

// The returned data belongs to the clipboard: read it at once and do not delete it, as it may go
// when the clipboard changes.
const QMimeData *QtDialogs::clipboard()
{
    return QApplication::clipboard()->mimeData();
}

} // namespace tavlo
