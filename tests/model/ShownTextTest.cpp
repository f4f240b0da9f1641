#include "model/ShownText.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavlo;

TEST(ShownText, EscapesWhatCouldForgeOrReorderOutput)
{
    const struct {
        const char *raw;
        const char *shown;
    } cases[] = {
        { "Pen", "Pen" },
        { "X\nsecret.tavlo: ok", "X\\nsecret.tavlo: ok" },
        { "\x1b[31mred\r\t", "\\x1b[31mred\\r\\t" },
        { "a\x7f"
          "b\xc2\x9b"
          "c",
          "a\\x7fb\\x9bc" }, // DEL and the one-byte CSI
        { "\xe2\x80\xae"
          "gpj.exe\xe2\x80\xa8",
          "\\u202egpj.exe\\u2028" }, // direction override, separator
        { "caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93" }, // printable text stays as it is
    };
    for (const auto &c : cases) {
        EXPECT_EQ(quotedFromFile(c.raw), QString::fromUtf8(c.shown)) << c.raw;
        EXPECT_EQ(escapedForDisplay(QString::fromUtf8(c.raw)), QString::fromUtf8(c.shown)) << c.raw;
    }
}

TEST(ShownText, CutsLongTextBetweenCharacters)
{
    EXPECT_EQ(quotedFromFile(std::string(shownTextLimit, 'a')),
              QString(qsizetype(shownTextLimit), QLatin1Char('a')));
    EXPECT_EQ(quotedFromFile(std::string(100'000'000, 'a')),
              QString(qsizetype(shownTextLimit), QLatin1Char('a')) + QChar(0x2026));
    // "é" is two bytes; the one that would be split is left out whole.
    std::string accents;
    while (accents.size() < shownTextLimit + 4)
        accents += "\xc3\xa9";
    const QString shown = quotedFromFile("x" + accents);
    EXPECT_EQ(shown,
              QLatin1Char('x') + QString(qsizetype(shownTextLimit / 2 - 1), QChar(0xe9))
                      + QChar(0x2026));
    // Escapes are made after the cut, so a message never grows past a few hundred characters.
    EXPECT_LE(quotedFromFile(std::string(1000, '\x1b')).size(), qsizetype(4 * shownTextLimit + 1));
}
