#include "model/Base64.h"
#include "model/BoardFormat.h"
#include "platform/BoardImageCheck.h"
#include "platform/ImageCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace tavlo;

namespace {

// Installed by tools/setup.sh (Debian libsixel-examples and gdk-pixbuf-tests).
const QString pngSuiteDir =
        QStringLiteral("/usr/share/doc/libsixel-examples/examples/images/pngsuite");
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
    const QByteArray json = R"({"version":1,"strokes":[],"grid":true)"
                            R"(,"images":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","png":")"
            + toBase64(bytes) + R"(","x":0,"y":0,"width":10,"height":10}]})";
    return decodeBoard(json, firstImageFault);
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
            EXPECT_EQ(board.error().code, invalidBoardCode) << path.toStdString();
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
            EXPECT_EQ(board.error().code, invalidBoardCode) << path.toStdString();
        }
    }
}

// The board check streams a PNG through one row instead of decoding it; it must accept and
// refuse exactly the images the full decode does, damaged ones above all. Every suite image
// is tried whole, cut short and with single bits changed across its chunks (a changed
// length field then claims megabytes the data does not have).
TEST(ImageSuites, StreamedCheckAgreesWithTheFullDecode)
{
    QStringList files = filesUnder(pngSuiteDir, { QStringLiteral("*.png") });
    files += filesUnder(badImagesDir, { QStringLiteral("*.png") });
    if (files.isEmpty())
        GTEST_SKIP() << "no image suite is installed";
    // A changed byte in the header can claim a large image, which the full decode allocates
    // before it finds the data short; a limit of a megapixel keeps that cheap.
    const auto agree = [](const QByteArray &bytes, const std::string &what, qint64 limit) {
        EXPECT_EQ(isDecodableImage(bytes, limit), !decodeImage(bytes, limit).isNull())
                << what << " limit " << limit;
    };
    for (const QString &path : files) {
        const QByteArray bytes = contents(path);
        const std::string name = QFileInfo(path).fileName().toStdString();
        for (const qint64 limit : { imagePixelLimit, qint64(1000) })
            agree(bytes, name, limit);
        for (const qsizetype cut :
             { bytes.size() - 1, bytes.size() - 12, bytes.size() / 2, qsizetype(40) })
            agree(bytes.left(std::max<qsizetype>(cut, 0)), name + " cut at " + std::to_string(cut),
                  1 << 20);
        for (qsizetype at = 8; at < bytes.size(); at += std::max<qsizetype>(bytes.size() / 16, 1)) {
            QByteArray changed = bytes;
            changed[at] = char(changed[at] ^ 0x01);
            agree(changed, name + " changed at " + std::to_string(at), 1 << 20);
        }
    }
}

// The display bitmap is made by its own streamed path; at full size it must show what the
// full decode shows, in every colour type and bit depth of the suite (16-bit channels may
// round one level apart, transparent pixels twice that after premultiplying).
TEST(ImageSuites, DisplayBitmapShowsWhatTheFullDecodeShows)
{
    const QStringList files = filesUnder(pngSuiteDir, { QStringLiteral("*.png") });
    if (files.isEmpty())
        GTEST_SKIP() << "PngSuite is not installed (libsixel-examples)";
    for (const QString &path : files) {
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('x')))
            continue;
        const QByteArray bytes = contents(path);
        // Qt leaves some pixels of a 16-bit image with a transparent colour unset (what they
        // hold depends on the allocator, so two decodes may even agree): no reference to
        // compare with.
        const bool sixteenBitWithTransparentColour =
                bytes.size() > 24 && bytes[24] == 16 && bytes.contains("tRNS");
        if (sixteenBitWithTransparentColour)
            continue;
        const QImage full = decodeImage(bytes).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = decodeImageForDisplay(bytes, full.size()).image;
        ASSERT_EQ(shown.size(), full.size()) << path.toStdString();
        ASSERT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < full.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(full.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            for (int x = 0; x < full.width(); ++x) {
                worst = std::max({ worst, std::abs(qRed(a[x]) - qRed(b[x])),
                                   std::abs(qGreen(a[x]) - qGreen(b[x])),
                                   std::abs(qBlue(a[x]) - qBlue(b[x])),
                                   std::abs(qAlpha(a[x]) - qAlpha(b[x])) });
            }
        }
        EXPECT_LE(worst, 2) << path.toStdString();
    }
}
