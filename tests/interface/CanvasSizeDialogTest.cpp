/*
 * Drives the canvas size dialog of QtDialogs through its own modal loop and checks what it shows
 * and what it returns. canvasSize blocks until the dialog closes, so runDialog arms its timers
 * first, and the polling timer hands the open dialog to a callback that inspects it or types into
 * it and then closes it. One test looks at labels, fields and buttons; a parameterised one types
 * the same two texts and ends the dialog differently per row. Widgets are found by accessible name
 * or button text, so changing those strings in the dialog breaks the lookups here.
 */
#include "platform/QtDialogs.h"
#include "studio/StudioFixture.h" // PrintTo for QString

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace tavlo {
namespace {

using Answer = std::optional<std::pair<QString, QString>>;

// Needs an exact accessible name; the first match wins, and a missing field gives null, which the
// callers have to allow for.
QLineEdit *field(QWidget *dialog, const char *name)
{
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        if (edit->accessibleName() == QLatin1String(name))
            return edit;
    }
    return nullptr;
}

// The real dialog, driven from inside its own modal loop the way a person would: `act` runs
// once the dialog is up and must close it. A dialog that never comes up, or that `act`
// leaves open, fails the test instead of hanging it.
Answer runDialog(const std::function<void(QDialog *)> &act,
                 const QString &width = QStringLiteral("4096"),
                 const QString &height = QStringLiteral("4096"))
{
    // Local timers: neither can fire into a later test.
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    // The dialog exists only once canvasSize is running its loop, so the timer keeps ticking until
    // a modal QDialog is up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || acted)
            return;
        // Both are done before `act`, because simulated input may process events and let the timer
        // fire again in the middle of it.
        acted = true;
        poll.stop();
        act(dialog);
        // An open dialog would keep canvasSize from returning, so it is rejected after the failure
        // is recorded.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->reject();
        }
    });
    poll.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Covers a modal widget that the poll does not recognise as a QDialog; `acted` then stays
    // false and the expectation below fails.
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *left = QApplication::activeModalWidget())
            left->close();
    });
    giveUp.start(10000);
    QtDialogs dialogs;
    const Answer answer = dialogs.canvasSize(
            QStringLiteral("Canvas size"),
            QStringLiteral("Choose a width and height from 512 to 8192 pixels. Content outside a "
                           "smaller canvas stays saved but will be hidden."),
            width, height);
    EXPECT_TRUE(acted);
    return answer;
}

// Selecting everything makes the typed text replace the preset one; otherwise "1024" would be
// added to "4096". On a null field the assertion leaves only this function, and the caller carries
// on.
void type(QLineEdit *edit, const QString &text)
{
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

TEST(CanvasSizeDialog, showsTheTextsTheCurrentSizeAndTheButtonsInOrder)
{
    runDialog(
            [](QDialog *dialog) {
                QStringList labels;
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    labels << label->text();
                EXPECT_TRUE(labels.contains(QStringLiteral("Canvas size")));
                EXPECT_TRUE(labels.contains(QStringLiteral(
                        "Choose a width and height from 512 to 8192 pixels. Content outside a "
                        "smaller canvas stays saved but will be hidden.")));
                EXPECT_TRUE(labels.contains(QStringLiteral("Width")));
                EXPECT_TRUE(labels.contains(QStringLiteral("Height")));
                QLineEdit *width = field(dialog, "Width");
                QLineEdit *height = field(dialog, "Height");
                // A fatal assertion returns from the lambda only, so the dialog stays open and
                // runDialog closes it.
                ASSERT_NE(width, nullptr);
                ASSERT_NE(height, nullptr);
                // Width and height differ so that swapped fields would be noticed.
                EXPECT_EQ(width->text(), QStringLiteral("2400"));
                EXPECT_EQ(height->text(), QStringLiteral("1600"));
                EXPECT_TRUE(width->alignment() & Qt::AlignRight);
                EXPECT_TRUE(height->alignment() & Qt::AlignRight);
                // Left to right: the width field comes first.
                EXPECT_LT(width->mapTo(dialog, QPoint()).x(), height->mapTo(dialog, QPoint()).x());

                QPushButton *resize = nullptr;
                QPushButton *cancel = nullptr;
                for (QPushButton *push : dialog->findChildren<QPushButton *>()) {
                    if (push->text() == QLatin1String("Resize"))
                        resize = push;
                    if (push->text() == QLatin1String("Cancel"))
                        cancel = push;
                }
                ASSERT_NE(resize, nullptr);
                ASSERT_NE(cancel, nullptr);
                EXPECT_TRUE(resize->isDefault());
                dialog->reject();
            },
            QStringLiteral("2400"), QStringLiteral("1600"));
}

struct Ending {
    // Becomes the suffix of the test's name, so it may hold only characters that are valid there,
    // and must be unique.
    const char *name;
    // Closes the dialog after the fields were typed into.
    std::function<void(QDialog *)> close;
    bool accepted;
};
void PrintTo(const Ending &row, std::ostream *out)
{
    *out << row.name;
}

class CanvasSizeEndings : public testing::TestWithParam<Ending>
{ };

// Resize and Return give back the texts as typed (the caller parses them); Cancel and
// Escape give nothing, whatever was typed.
TEST_P(CanvasSizeEndings, returnTheTypedTextsOnlyWhenResized)
{
    const Answer answer = runDialog([](QDialog *dialog) {
        type(field(dialog, "Width"), QStringLiteral("1024"));
        // The fraction shows that the text comes back unparsed: a whole-number conversion would
        // lose the ".5".
        type(field(dialog, "Height"), QStringLiteral("768.5"));
        GetParam().close(dialog);
    });
    const Answer typed = std::make_pair(QStringLiteral("1024"), QStringLiteral("768.5"));
    // Answer() is an empty optional, which is not equal to a pair of empty strings.
    EXPECT_EQ(answer, GetParam().accepted ? typed : Answer());
}

// A missing button is recorded as a failure and gives null; the rows then skip the click, and
// runDialog rejects the dialog that is still open.
QPushButton *titled(QDialog *dialog, const char *title)
{
    for (QPushButton *push : dialog->findChildren<QPushButton *>()) {
        if (push->text() == QLatin1String(title))
            return push;
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
}

// The keys are sent to a text field rather than to the dialog, so these rows also cover the key
// getting past the field.
INSTANTIATE_TEST_SUITE_P(
        CanvasSizeDialog, CanvasSizeEndings,
        testing::Values(
                Ending { "resizeButton",
                         [](QDialog *d) {
                             if (QPushButton *b = titled(d, "Resize"))
                                 QTest::mouseClick(b, Qt::LeftButton);
                         },
                         true },
                Ending { "returnKey",
                         [](QDialog *d) { QTest::keyClick(field(d, "Height"), Qt::Key_Return); },
                         true },
                Ending { "cancelButton",
                         [](QDialog *d) {
                             if (QPushButton *b = titled(d, "Cancel"))
                                 QTest::mouseClick(b, Qt::LeftButton);
                         },
                         false },
                Ending { "escapeKey",
                         [](QDialog *d) { QTest::keyClick(field(d, "Width"), Qt::Key_Escape); },
                         false }),
        [](const testing::TestParamInfo<Ending> &row) { return row.param.name; });

} // namespace
} // namespace tavlo
