#include "platform/ImageCodec.h"
#include "platform/ImageShrink.h"

#include "support/AddressSpaceCap.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace tavlo;
using tavlo::test::encoded;

namespace { } // namespace

// Out of memory, a sound image comes back as memory running out, on the streamed path, the
// whole-inflate path and the full decode of other formats alike, while damaged data is still
// damaged and a small bitmap of the same image is still made. In a child whose address space
// is capped a little above what it maps: a 4000 × 4000 bitmap takes 64 MB.
TEST(DisplayMemory, RunningOutIsToldApartFromDamagedData)
{
    if (!test::addressSpaceCapsWork)
        GTEST_SKIP() << "a sanitizer reserves more address space than any cap allows";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QImage flat(4000, 4000, QImage::Format_RGB32);
    flat.fill(qRgb(30, 140, 200));
    const QByteArray png = encoded(flat, "png");
    const QByteArray jpeg = encoded(flat, "jpeg");
    flat = QImage();
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray damaged = encoded(small, "png");
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 0x10);
    ASSERT_FALSE(png.isEmpty());
    ASSERT_FALSE(jpeg.isEmpty());

    const auto capped = [&] {
        // The decoders' plug-ins are loaded before the cap, as in a running editor.
        (void)decodeImageForDisplay(encoded(small, "jpeg"), QSize(8, 8));
        if (!test::capAddressSpace(32 << 20))
            std::_Exit(2);
        const QSize whole(4000, 4000);
        ImageShrinkSession session;
        struct Case {
            const char *name;
            DisplayBitmap shown;
            bool outOfMemory;
        };
        const Case cases[] = {
            { "streamed PNG", decodeImageForDisplay(png, whole), true },
            { "inflated PNG", session.decode(png, whole), true },
            { "JPEG", decodeImageForDisplay(jpeg, whole), true },
            { "damaged PNG", decodeImageForDisplay(damaged, QSize(64, 48)), false },
            { "not an image", decodeImageForDisplay(QByteArray("not an image"), whole), false },
        };
        int wrong = 0;
        for (const Case &c : cases) {
            if (!c.shown.image.isNull() || c.shown.outOfMemory != c.outOfMemory) {
                std::fprintf(stderr, "%s: image %s, out of memory %d\n", c.name,
                             c.shown.image.isNull() ? "null" : "made", int(c.shown.outOfMemory));
                ++wrong;
            }
        }
        const DisplayBitmap shrunk = session.decode(png, QSize(100, 100));
        if (shrunk.image.size() != QSize(100, 100) || shrunk.outOfMemory) {
            std::fprintf(stderr, "a small bitmap was not made under the cap\n");
            ++wrong;
        }
        std::_Exit(wrong);
    };
    EXPECT_EXIT(capped(), testing::ExitedWithCode(0), "");
}
