#include "base/FileName.h"

#include <gtest/gtest.h>

using namespace tavlo;

// Every byte string comes back unchanged, and a valid UTF-8 name reads as Qt reads it.
TEST(FileName, BytesSurviveTheRoundTrip)
{
    const QByteArray names[] = {
        "plain.tavlo",
        "\xc3\xbcnicode \xf0\x9f\x96\x8a.tavlo", // a 2-byte and a 4-byte character
        "b\xff.tavlo",
        "\xfe\xff",
        "overlong \xc0\xaf",
        "encoded surrogate \xed\xa0\x80",
        "cut short \xe2\x82",
        "\xe2\x82\xac at the start, cut at the end \xf0\x9f",
        "",
    };
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString text = fileNameFromBytes(name);
        EXPECT_EQ(fileNameBytes(text), name);
        if (QString::fromUtf8(name).toUtf8() == name) {
            EXPECT_EQ(text, QString::fromUtf8(name));
        }
    }
    EXPECT_EQ(fileNameFromBytes("b\xff.tavlo"),
              QStringLiteral("b") + QChar(0xDCFF) + QStringLiteral(".tavlo"));
}
