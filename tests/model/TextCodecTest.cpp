/*
 * Checks the Base64 and UUID text conversions against Qt, known texts and tables of malformed
 * input. Base64 encoding is tried through each available encoder and again through toBase64, whose
 * output is then decoded to close the round trip. Decoding is also tested by changing one
 * character of a valid text at a time, which shows whether a bad byte is noticed wherever it
 * falls. The UUID test covers writing, reading in either letter case and refusal of other
 * spellings.
 */
#include "model/Base64.h"
#include "model/UuidText.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavlo;

// Against Qt's own encoder as the oracle, every encoder this processor runs: every length
// around the group and step boundaries, then random bytes of random lengths (the wide
// encoders hand their last bytes to the narrower ones).
TEST(Base64, EveryEncoderMatchesTheStandardEncoding)
{
    // A fixed seed makes the same inputs on every run, so a reported length leads back to the same
    // bytes.
    std::mt19937 random(7);
    const auto randomBytes = [&](int length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        return bytes;
    };
    const auto encodeWith = [](Base64Encoder encoder, const QByteArray &bytes) {
        // The buffer has exactly the computed size, so the returned end pointer checks
        // base64EncodedSize and the encoder against each other. A mismatch is recorded with EXPECT
        // because ASSERT cannot be used in a lambda that returns a value.
        QByteArray text(qsizetype(base64EncodedSize(std::size_t(bytes.size()))), Qt::Uninitialized);
        const char *end = encodeBase64With(encoder, bytes.constData(), std::size_t(bytes.size()),
                                           text.data());
        EXPECT_EQ(end, text.constData() + text.size());
        return text;
    };
    std::vector<QByteArray> inputs;
    // Consecutive lengths cover all three remainders modulo 3, hence endings with no padding, "=="
    // and "=", as well as the empty input.
    for (int length = 0; length <= 64; ++length)
        inputs.push_back(randomBytes(length));
    for (int i = 0; i < 200; ++i)
        inputs.push_back(randomBytes(int(random() % 4000)));
    // 1,048,576 bytes leave a remainder of 1 modulo 3, so this long input also ends in a padded
    // group, giving 1,398,104 characters.
    inputs.push_back(randomBytes(1 << 20));
    for (const Base64Encoder encoder : availableBase64Encoders()) {
        for (const QByteArray &bytes : inputs)
            ASSERT_EQ(encodeWith(encoder, bytes), bytes.toBase64())
                    << int(encoder) << " length " << bytes.size();
    }
    // The loop above names its encoder; this one goes through the ordinary entry point and decodes
    // the result again.
    for (const QByteArray &bytes : inputs) {
        const QByteArray text = toBase64(bytes);
        EXPECT_EQ(text, bytes.toBase64()) << bytes.size();
        const std::optional<QByteArray> back = fromBase64(text.toStdString());
        ASSERT_TRUE(back.has_value()) << bytes.size();
        EXPECT_EQ(*back, bytes) << bytes.size();
    }
}

TEST(Base64, DecodingIsStrict)
{
    // "QQ==", "QUI=" and "QUJD" are "A", "AB" and "ABC". The refused texts include incomplete
    // groups, padding anywhere but at the end, whitespace, the URL-safe characters and a byte
    // above 127, which is negative where char is signed. The longer ones put the fault in a later
    // group, after valid ones.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        { "", true },
        { "QQ==", true },
        { "QUI=", true },
        { "QUJD", true },
        { "+/+/", true },
        { "QQ", false },
        { "QQ=", false },
        { "Q===", false },
        { "====", false },
        { "QQ==QUJD", false },
        { "QU=D", false },
        { "QUJD\n", false },
        { "QU JD", false },
        { "-_-_", false },
        { "QUJ\x80", false },
        { "QUJDQUJD@UJD", false },
        { "QUJDQUJD=UJD", false },
        { "QUJDQ\"JD", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromBase64(c.text).has_value(), c.valid) << c.text;
}

// Long texts are decoded many characters at a time: every byte value, at every place of
// such a stretch, must be taken or refused exactly as the alphabet says, and lengths around
// the stretch boundaries must round-trip.
TEST(Base64, WideDecodingAgreesEverywhere)
{
    constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(11);
    for (int length = 20; length < 200; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        const std::optional<QByteArray> back = fromBase64(toBase64(bytes).toStdString());
        ASSERT_TRUE(back.has_value()) << length;
        EXPECT_EQ(*back, bytes) << length;
    }
    std::string text;
    // 96 characters make 24 full groups, or 72 bytes, so the unchanged text needs no padding.
    for (int i = 0; i < 96; ++i)
        text += alphabet[std::size_t(random()) % 64];
    // The last group is left alone: an '=' at its end could be valid padding, and the expectation
    // below, that only alphabet characters are accepted, would no longer hold.
    for (std::size_t at = 0; at + 4 < text.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            changed[at] = char(value);
            const std::optional<QByteArray> decoded = fromBase64(changed);
            const bool inAlphabet =
                    value != 0 && alphabet.find(char(value)) != std::string_view::npos;
            ASSERT_EQ(decoded.has_value(), inAlphabet) << at << " " << value;
            if (decoded) {
                // Qt's decoder by default skips characters it does not know, so it can vouch for
                // the bytes of an accepted text but not for whether a text should be accepted.
                ASSERT_EQ(*decoded, QByteArray::fromBase64(QByteArray::fromStdString(changed)))
                        << at << " " << value;
            }
        }
    }
}

TEST(UuidText, CanonicalFormOnly)
{
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    char text[uuidTextLength];
    writeUuid(id, text);
    // The array holds just the characters with no room for a terminator, so the view is given its
    // length. The id was parsed from lower case, which shows that writing produces upper case.
    EXPECT_EQ(std::string_view(text, uuidTextLength), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    EXPECT_EQ(parseUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
    EXPECT_EQ(parseUuid("e621e1f8-c36c-495A-93fc-0C247A3E6E5F"), id);
    // The null id is a successful result here: an empty optional would not compare equal to
    // QUuid().
    EXPECT_EQ(parseUuid("00000000-0000-0000-0000-000000000000"), QUuid());
    // The texts with '+' for a hyphen and 'G' for a hex digit have the right length, so a length
    // check alone would let them through.
    for (const char *bad :
         { "", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8C36C495A93FC0C247A3E6E5F",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
           "E621E1F8+C36C-495A-93FC-0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
           "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E" })
        EXPECT_FALSE(parseUuid(bad).has_value()) << bad;
}
