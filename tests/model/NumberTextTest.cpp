/*
 * Runs one parameterised test over five generated families of doubles and compares the text from
 * writeNumber with that from std::to_chars, character by character. Each generator returns a plain
 * vector, and three of them pass their values through withNeighbours to reach the doubles just
 * beside the interesting ones. The random generators use fixed seeds, so a failing value turns up
 * again on the next run. A family stops at its first mismatch, while the other families still run.
 */
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tavlo;

namespace {

struct Family {
    const char *name;
    // Holds the generator rather than its results, so the values are built when the test body
    // calls it, not when the suite is registered.
    std::function<std::vector<double>()> values;
    // GoogleTest finds this by argument-dependent lookup and prints the family's name in failure
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const Family &family, std::ostream *out) { *out << family.name; }
};

// Each value, its neighbours on both sides (long decimals next to a short one) and its
// negation, as the files hold both signs.
std::vector<double> withNeighbours(const std::vector<double> &values)
{
    std::vector<double> all;
    for (double v : values) {
        // For v = 0 this yields zero and the smallest subnormal on either side; the negation below
        // then adds -0, which has to be written with its sign.
        for (double w : { v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY) }) {
            all.push_back(w);
            all.push_back(-w);
        }
    }
    return all;
}

std::vector<double> quarterPoints()
{
    std::vector<double> values;
    // Quarters are exact in binary, so 0 to 10,000 in steps of 0.25 gives decimals with at most
    // two places, such as 2.25 or 7.5.
    for (int q = 0; q <= 40'000; ++q)
        values.push_back(q / 4.0);
    return withNeighbours(values);
}

// n / 10^k for random n of every length up to 17 digits and k up to 12: short and long
// decimals, on both sides of the length and the places where the exponent form wins.
std::vector<double> randomDecimals()
{
    std::mt19937_64 random(3);
    std::vector<double> values;
    for (int digits = 1; digits <= 17; ++digits) {
        for (int k = 0; k <= 12; ++k) {
            for (int i = 0; i < 300; ++i) {
                // The remainder plus one lies in 1 to 10^digits, so zero never occurs and the top
                // value has one digit more: digits = 1 gives 1 to 10. At 17 digits the bound still
                // fits in 64 bits.
                const std::uint64_t n = random() % std::uint64_t(std::pow(10.0, digits)) + 1;
                values.push_back(double(n) / std::pow(10.0, k));
                // Parsing the decimal rounds once, while the division above can round twice, as n
                // beyond 2^53 may not fit a double exactly. The two can therefore differ in the
                // last bit, giving a short decimal and a long one beside it.
                values.push_back(std::stod(std::to_string(n) + "e-" + std::to_string(k)));
            }
        }
    }
    return withNeighbours(values);
}

// What arithmetic on board coordinates gives: mostly long decimals, a few short ones.
std::vector<double> computed()
{
    std::vector<double> values;
    for (int n = 0; n < 300; ++n) {
        for (int i = 0; i < 200; i += 7) {
            values.push_back(n * 0.37 + i);
            values.push_back(i * 0.5 + n % 100);
            values.push_back((i % 100) / 100.0);
            values.push_back(std::sin(n + i) * 4096);
        }
    }
    return values;
}

std::vector<double> randomBits()
{
    std::mt19937_64 random(5);
    std::vector<double> values;
    // Any bit pattern can come up, so exponents spread over the whole range. About 1 in 2048 is an
    // infinity or NaN, which works because the test compares text and not values.
    for (int i = 0; i < 100'000; ++i)
        values.push_back(std::bit_cast<double>(random()));
    return values;
}

std::vector<double> edges()
{
    using limits = std::numeric_limits<double>;
    // Several of these sit where the plain and exponent forms change places. The shorter one wins
    // and a tie goes to the plain form: 10000 ties with 1e+04 and stays plain, 100000 loses to
    // 1e+05, and 120000 beats 1.2e+05. Likewise 0.001 stays plain while 0.0001 becomes 1e-04.
    std::vector<double> values = { 0,
                                   0.001,
                                   0.0001,
                                   0.00012,
                                   0.0012,
                                   0.000123,
                                   1e-7,
                                   1.5e-7,
                                   0.1,
                                   0.2,
                                   0.3,
                                   1.0 / 3,
                                   9999,
                                   10'000,
                                   99'999,
                                   100'000,
                                   120'000,
                                   1'000'005,
                                   1e14,
                                   1e15 - 1,
                                   1e15,
                                   1e15 + 2,
                                   999'999'999'999'999.9,
                                   0x1p52,
                                   0x1p53,
                                   0x1p53 + 2,
                                   1e16,
                                   1e22,
                                   1e23,
                                   limits::max(),
                                   limits::min(),
                                   limits::denorm_min(),
                                   limits::epsilon() };
    for (int e = -30; e <= 30; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(5 * std::pow(10.0, e));
        values.push_back(std::ldexp(1.0, e));
    }
    values = withNeighbours(values);
    for (double v : { limits::infinity(), -limits::infinity(), limits::quiet_NaN() })
        values.push_back(v);
    return values;
}

class NumberText : public testing::TestWithParam<Family>
{ };

// The conversion of the standard library is the oracle: files written before must come out
// byte for byte the same.
TEST_P(NumberText, WritesWhatTheStandardConversionWrites)
{
    // The spare bytes let a result slightly over the limit reach the length check below instead of
    // first writing past the array.
    char ours[maxNumberLength + 8];
    char theirs[64];
    for (double value : GetParam().values()) {
        char *ourEnd = writeNumber(value, ours);
        char *theirEnd = std::to_chars(theirs, theirs + sizeof theirs, value).ptr;
        ASSERT_LE(ourEnd - ours, std::ptrdiff_t(maxNumberLength));
        // Neither result is zero-terminated, so the strings are built from pointer pairs.
        // Comparing text also tells -0 from 0, and hexfloat prints the failing value exactly.
        ASSERT_EQ(std::string(ours, ourEnd), std::string(theirs, theirEnd))
                << std::hexfloat << value;
    }
}

INSTANTIATE_TEST_SUITE_P(, NumberText,
                         testing::Values(Family { "QuarterPoints", quarterPoints },
                                         Family { "RandomDecimals", randomDecimals },
                                         Family { "Computed", computed },
                                         Family { "RandomBits", randomBits },
                                         Family { "Edges", edges }),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
