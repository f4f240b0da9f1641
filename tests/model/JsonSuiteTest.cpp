#include "Fixtures.h"

#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"

#include <QDir>
#include <QFile>

using namespace tavlo;

namespace {

QFileInfoList suiteFiles()
{
    const QDir dir(QStringLiteral(TAVLO_SOURCE_DIR "/tests/model/data/JSONTestSuite/test_parsing"));
    return dir.entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
}

QByteArray contents(const QFileInfo &info)
{
    QFile file(info.filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << info.fileName().toStdString();
    return file.readAll();
}

} // namespace

// No document of the suite is a board, so each must come back as a reader error, and
// none may crash or hang the reader. Those in UTF-16 are named as such instead.
TEST(JsonTestSuite, EveryDocumentIsAReaderError)
{
    const QFileInfoList files = suiteFiles();
    ASSERT_GT(files.size(), 300);
    for (const QFileInfo &info : files) {
        const Result<Board> result = decodeBoard(contents(info), firstImageFault);
        ASSERT_FALSE(result.ok()) << info.fileName().toStdString();
        if (info.fileName().contains(QStringLiteral("utf16"), Qt::CaseInsensitive)
            || info.fileName().contains(QStringLiteral("UTF-16"))) {
            EXPECT_EQ(result.error().code, invalidBoardCode) << info.fileName().toStdString();
            EXPECT_TRUE(result.error().detail.contains(QStringLiteral("UTF-16")))
                    << info.fileName().toStdString();
        } else {
            EXPECT_EQ(result.error().domain, QStringLiteral("JSON"))
                    << info.fileName().toStdString();
        }
    }
}

// Placed under a key the format does not know, a valid document still loads and an invalid
// one still fails: values nobody reads are held to the grammar all the same.
TEST(JsonTestSuite, UnknownValuesAreCheckedStrictly)
{
    const QByteArray head = R"({"version":1,"strokes":[],"grid":true,"extra":)";
    for (const QFileInfo &info : suiteFiles()) {
        const QString name = info.fileName();
        const bool valid = name.startsWith(QLatin1Char('y'));
        if (!valid && !name.startsWith(QLatin1Char('n')))
            continue;
        const Result<Board> result = decodeBoard(head + contents(info) + '}', firstImageFault);
        EXPECT_EQ(result.ok(), valid) << name.toStdString() << ": "
                                      << (result.ok() ? "" : result.error().message.toStdString());
    }
}
