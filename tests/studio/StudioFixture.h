#pragma once

#include "studio/CanvasLink.h"
#include "studio/Studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <ostream>

// Readable failures for the Qt types the studio tests compare.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace tavlo {

// A drawing view that records what the Studio asks of it. A stroke "in progress" is held in
// `pending`; commit() hands it to the Studio the way the real view does.
class FakeCanvas : public CanvasLink
{
public:
    explicit FakeCanvas(Studio *studio) : m_studio(studio) { }

    QStringList calls;
    std::optional<Ink> pending;
    std::optional<QUuid> selected;
    std::optional<double> fit;

    void commit() override
    {
        calls << QStringLiteral("commit");
        if (pending) {
            Ink ink = *pending;
            pending.reset();
            m_studio->finish(ink);
        }
    }
    std::optional<QUuid> selectedImageID() const override { return selected; }
    void clearSelection() override
    {
        calls << QStringLiteral("clearSelection");
        selected.reset();
    }
    std::optional<double> fitZoom() const override { return fit; }

private:
    Studio *m_studio;
};

// Strokes with distinct content, so boards and history entries can be compared by value.
inline Ink makeInk(int n, Tool tool = Tool::Pen, int samples = 3)
{
    Ink ink;
    ink.tool = tool;
    ink.width = 1 + n % 50;
    ink.angle = n;
    SampleVector list;
    for (int i = 0; i < samples; ++i)
        list.push_back(Sample { double(n), double(i), 0.5 });
    ink.setSamples(std::move(list));
    return ink;
}

inline BoardImage makeImage(double x, double y, double width, double height, QByteArray png = {})
{
    return BoardImage {
        QUuid::createUuid(), png.isEmpty() ? QByteArray("png") : png, x, y, width, height
    };
}

// Spins the event loop until `done` holds or `timeoutMs` passes; true when it held.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A Studio whose recovery file lives in a fresh temporary folder, with a recording canvas.
class StudioTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString recoveryPath = dir.filePath(QStringLiteral("Tavlo/Recovery.tavlo"));
    std::unique_ptr<Studio> studio = std::make_unique<Studio>(recoveryPath);
    FakeCanvas canvas { studio.get() };
    int signalCount = 0;
    // The parts of every change signal so far, together; tests reset it to start afresh.
    Studio::Changes changedParts;

    void SetUp() override
    {
        studio->setCanvas(&canvas);
        QObject::connect(studio.get(), &Studio::changed, [this](Studio::Changes parts) {
            ++signalCount;
            changedParts |= parts;
        });
    }
    void TearDown() override
    {
        if (studio)
            studio->setCanvas(nullptr);
    }
    // Lets the running job end: its work returns and its end runs here, with whatever job
    // that end starts in turn.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return studio->job() == Job::None; }, 120'000));
    }
};

} // namespace tavlo
