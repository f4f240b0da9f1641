#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "platform/ImageCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

// Installed by tools/setup.sh (Debian libsixel-examples and gdk-pixbuf-tests).
const QString pngSuiteDir = QStringLiteral("/usr/share/doc/libsixel-examples/examples/images/pngsuite");
const QString badImagesDir = QStringLiteral("/usr/libexec/installed-tests/gdk-pixbuf/test-images");

QStringList filesUnder(const QString &dir, const QStringList &patterns)
{
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Result<Board> boardWithImage(const QByteArray &bytes)
{
    const QByteArray json = R"({"version":1,"strokes":[],"grid":true,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":")"
            + toBase64(bytes) + R"(","x":0,"y":0,"width":10,"height":10}]})";
    return decodeBoard(json);
}

} // namespace

// PngSuite names its corrupt images x*.png; every other image is valid.
TEST(ImageSuites, PngSuiteInsideABoard)
{
    const QStringList files = filesUnder(pngSuiteDir, { QStringLiteral("*.png") });
    if (files.isEmpty())
        GTEST_SKIP() << "PngSuite is not installed (libsixel-examples)";
    for (const QString &path : files) {
        const bool corrupt = QFileInfo(path).fileName().startsWith(QLatin1Char('x'));
        const Result<Board> board = boardWithImage(contents(path));
        if (corrupt) {
            ASSERT_FALSE(board.ok()) << path.toStdString();
            EXPECT_EQ(board.error(), invalidBoardError()) << path.toStdString();
        } else {
            EXPECT_TRUE(board.ok()) << path.toStdString();
        }
    }
}

// Known-bad and fuzzed images: none may crash or hang the check, and inside a board every
// one of the set meant to fail is refused with code 1. Qt's GIF reader shows what it can
// of a damaged GIF, so for GIFs the decoder's verdict is what counts: a board holds one
// exactly when it decodes.
TEST(ImageSuites, BadImagesAreRefused)
{
    const QStringList files = filesUnder(badImagesDir, {});
    if (files.isEmpty())
        GTEST_SKIP() << "bad images are not installed (gdk-pixbuf-tests)";
    for (const QString &path : files) {
        const QByteArray bytes = contents(path);
        const bool decodable = isDecodableImage(bytes);
        if (!path.contains(QStringLiteral("/fail/")))
            continue;
        if (path.endsWith(QStringLiteral(".gif"))) {
            EXPECT_EQ(boardWithImage(bytes).ok(), decodable) << path.toStdString();
        } else {
            EXPECT_FALSE(decodable) << path.toStdString();
            const Result<Board> board = boardWithImage(bytes);
            ASSERT_FALSE(board.ok()) << path.toStdString();
            EXPECT_EQ(board.error(), invalidBoardError()) << path.toStdString();
        }
    }
}
