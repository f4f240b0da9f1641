#pragma once

#include "platform/Dialogs.h"

#include <QMimeData>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace tavlo {

// A scripted Dialogs for headless tests. Queue the answers a person would give; every call
// is written to `log` so a test can check what was asked, in which order, with which texts.
// An unscripted panel or question answers like a cancelled one.
class FakeDialogs : public Dialogs
{
public:
    // Scripted answers, consumed front first.
    std::deque<std::optional<QString>> savePanels;
    std::deque<std::optional<QString>> openPanels;
    std::deque<int> answers;
    std::deque<std::optional<std::pair<QString, QString>>> canvasSizes;

    // What was shown, one line per call, e.g. "savePanel Untitled board.tavlo|tavlo board
    // (*.tavlo)", "question Save this board before continuing?", "error <message>", "beep",
    // "canvasSize 2400x1600", "clipboard".
    QStringList log;
    // The last question's texts and buttons, and the last error message.
    QString lastInformativeText;
    QStringList lastButtons;
    QStringList errors;
    int beeps = 0;
    // The folder each save or open panel started in, in order.
    QStringList panelFolders;

    std::optional<QString> savePanel(const QString &folder, const QString &proposedName,
                                     const QString &nameFilter) override
    {
        log << QStringLiteral("savePanel %1|%2").arg(proposedName, nameFilter);
        panelFolders << folder;
        return take(savePanels);
    }
    std::optional<QString> openPanel(const QString &folder, const QString &nameFilter) override
    {
        log << QStringLiteral("openPanel %1").arg(nameFilter);
        panelFolders << folder;
        return take(openPanels);
    }
    int question(const QString &message, const QString &informativeText,
                 const QStringList &buttons) override
    {
        log << QStringLiteral("question %1").arg(message);
        lastInformativeText = informativeText;
        lastButtons = buttons;
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::pair<QString, QString>> canvasSize(const QString &message,
                                                          const QString &informativeText,
                                                          const QString &width,
                                                          const QString &height) override
    {
        log << QStringLiteral("canvasSize %1x%2").arg(width, height);
        lastCanvasSizeTexts = { message, informativeText };
        return take(canvasSizes);
    }
    void errorAlert(const QString &message) override
    {
        log << QStringLiteral("error %1").arg(message);
        errors << message;
    }
    void beep() override
    {
        log << QStringLiteral("beep");
        ++beeps;
    }
    void setClipboardImage(const QByteArray &png, const QByteArray &svg) override
    {
        log << QStringLiteral("clipboard");
        m_clipboard = std::make_unique<QMimeData>();
        m_clipboard->setData(QStringLiteral("image/png"), png);
        if (!svg.isEmpty())
            m_clipboard->setData(QStringLiteral("image/svg+xml"), svg);
    }
    const QMimeData *clipboard() override { return m_clipboard.get(); }
    // Puts arbitrary content on the fake clipboard (for paste tests).
    QMimeData &clipboardData()
    {
        if (!m_clipboard)
            m_clipboard = std::make_unique<QMimeData>();
        return *m_clipboard;
    }

    QStringList lastCanvasSizeTexts;

private:
    // Assigned rather than move-constructed: g++ 12 took the moved-from optional for
    // uninitialised here (-Wmaybe-uninitialized) in some of the files that include this.
    template <typename T> static T take(std::deque<T> &queue)
    {
        T value {};
        if (!queue.empty()) {
            std::swap(value, queue.front());
            queue.pop_front();
        }
        return value;
    }

    std::unique_ptr<QMimeData> m_clipboard;
};

} // namespace tavlo
