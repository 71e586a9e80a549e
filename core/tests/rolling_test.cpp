/*
 * Checks the in-place centred rolling maximum and minimum against hand-worked rows and two
 * independent references. Short columns, with and without NaN, are compared with a direct scan of
 * each window; long columns without NaN use a table lookup, as the scan costs rows times window.
 * The references read the untouched input while the functions overwrite a copy. Inputs come from
 * fixed seeds, so a failure repeats on the next run.
 */
#include "orvane/core/rolling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace orvane::core;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();

// NaN is unequal to itself, so rows expected to be NaN need their own test. The others are
// compared exactly, since an extreme is one of the input values and involves no rounding. The size
// assertion returns early, which keeps the loop inside both vectors.
void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
        } else {
            EXPECT_EQ(got[i], want[i]) << "row " << i;
        }
    }
}

void rolling(std::vector<double>& y, std::size_t window, bool max) {
    if (max) {
        rolling_max_centred(y.data(), y.size(), window);
    } else {
        rolling_min_centred(y.data(), y.size(), window);
    }
}

// Centred window by definition, NaN skipped.
std::vector<double> brute_force(const std::vector<double>& x, std::size_t window, bool max) {
    std::vector<double> out(x.size(), kNan);
    // Rows ahead of i; the other window - 1 - k lie behind. Window 6 gives k = 2, so i - 3 .. i +
    // 2. Signed types let positions before row 0 go negative instead of wrapping.
    const long k = (static_cast<long>(window) - 1) / 2;
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        for (long p = i + k - static_cast<long>(window) + 1; p <= i + k; ++p) {
            if (p < 0 || p >= static_cast<long>(x.size()) || std::isnan(x[p]))
                continue;
            // Comparisons with NaN are false, so the isnan test is what admits the first number; a
            // window without numbers stays NaN.
            if (std::isnan(out[i]) || (max ? x[p] > out[i] : x[p] < out[i]))
                out[i] = x[p];
        }
    }
    return out;
}

// The same for long columns without NaN, through a table of the extremes of
// every run of 2^j rows (each window is the union of two such runs).
std::vector<double> by_sparse_table(const std::vector<double>& x, std::size_t window, bool max) {
    const std::size_t n = x.size();
    auto pick = [max](double a, double b) { return max ? (a > b ? a : b) : (a < b ? a : b); };
    std::vector<std::vector<double>> table{x};
    // table[j][i] is the extreme of rows i .. i + 2^j - 1, so 5 rows give levels of 5, 4 and 2
    // entries. prev points into table and must not be read after the push_back, which may
    // reallocate.
    for (std::size_t len = 2; len <= n; len *= 2) {
        const std::vector<double>& prev = table.back();
        std::vector<double> next(n - len + 1);
        for (std::size_t i = 0; i + len <= n; ++i) {
            next[i] = pick(prev[i], prev[i + len / 2]);
        }
        table.push_back(std::move(next));
    }
    std::vector<double> out(n);
    const long k = (static_cast<long>(window) - 1) / 2;
    for (long i = 0; i < static_cast<long>(n); ++i) {
        const std::size_t a =
            static_cast<std::size_t>(std::max(0L, i + k - static_cast<long>(window) + 1));
        const std::size_t b = static_cast<std::size_t>(std::min(static_cast<long>(n) - 1, i + k));
        // Finds the largest j with 2^j no longer than the clipped window. For 6 rows j = 2: the
        // runs start at a and a + 2, and their overlap cannot change an extreme.
        std::size_t j = 0;
        while ((std::size_t{2} << j) <= b - a + 1)
            ++j;
        out[i] = pick(table[j][a], table[j][b + 1 - (std::size_t{1} << j)]);
    }
    return out;
}

std::vector<double> noise(std::size_t n, std::uint64_t seed) {
    std::vector<double> x(n);
    for (auto& v : x) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fill a double's precision exactly, giving values from -0.5 up to but
        // excluding 0.5.
        v = static_cast<double>(seed >> 11) * 0x1p-53 - 0.5;
    }
    return x;
}
}  // namespace

TEST(RollingCentred, EvenWindowReachesOneRowFurtherBack) {
    // Window 4: k = 1, row i covers i - 2 .. i + 1.
    std::vector<double> y{0, 0, 9, 0, 0, 0, 0};
    rolling_max_centred(y.data(), y.size(), 4);
    expect_same(y, {0, 9, 9, 9, 9, 0, 0});
    std::vector<double> z{5, 5, -1, 5, 5, 5, 5};
    rolling_min_centred(z.data(), z.size(), 3);
    expect_same(z, {5, -1, -1, -1, 5, 5, 5});
}

TEST(RollingCentred, OneRowWindowKeepsValuesAndHugeWindowTakesAll) {
    std::vector<double> y{3, 1, 2};
    rolling_max_centred(y.data(), y.size(), 1);
    expect_same(y, {3, 1, 2});
    // The largest size_t: adding to the window or doubling it would wrap.
    rolling_min_centred(y.data(), y.size(), std::size_t(-1));
    expect_same(y, {1, 1, 1});
    EXPECT_THROW(rolling_max_centred(y.data(), y.size(), 0), std::invalid_argument);
    EXPECT_NO_THROW(rolling_max_centred(nullptr, 0, 5));
}

TEST(RollingCentred, NanIsSkippedUnlessWindowHoldsNothingElse) {
    std::vector<double> y{kNan, kNan, kNan, 2, kNan, kNan, kNan, kNan};
    rolling_max_centred(y.data(), y.size(), 3);
    expect_same(y, {kNan, kNan, 2, 2, 2, kNan, kNan, kNan});
}

TEST(RollingCentred, ShortColumnsMatchBruteForceWithAndWithoutNan) {
    std::uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Only the seven whole numbers -3 .. 3 occur, so windows often hold ties; the NaN runs
        // replace each 3.
        return static_cast<double>((seed >> 33) % 7) - 3.0;
    };
    for (bool with_nan : {true, false}) {
        for (std::size_t rows : {1u, 2u, 5u, 33u, 100u}) {
            for (std::size_t window : {1u, 2u, 3u, 4u, 6u, 7u, 10u, 40u, 250u}) {
                std::vector<double> x(rows);
                for (auto& v : x) {
                    v = next();
                    if (with_nan && v == 3.0)
                        v = kNan;
                }
                for (bool max : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "rows " << rows << " window " << window
                                                    << " max " << max << " nan " << with_nan);
                    std::vector<double> y = x;
                    rolling(y, window, max);
                    expect_same(y, brute_force(x, window, max));
                }
            }
        }
    }
}

// Long columns go through tiles of blocks (short windows) or whole columns
// (long windows): every row of distinct values is checked, so that a block
// edge, the block kept from one tile for the next, the short last block or
// the clipped rows at either end show up.
TEST(RollingCentred, LongColumnsMatchEveryWindowInTilesAndWhole) {
    // 8189 rows, window 5: exactly one tile of blocks, the last one a row short.
    for (std::size_t rows : {4099u, 8189u, 30011u, 100003u}) {
        const std::vector<double> x = noise(rows, rows);
        // From 2 * rows - 1 on, k is at least rows - 1, so every row's window covers the whole
        // column.
        const std::vector<std::size_t> windows{
            2,    3,    5,    8,        20,   63,       64,           1000,     4095,
            4096, 4097, 9000, rows - 1, rows, rows + 1, 2 * rows - 1, 2 * rows, 2 * rows + 7};
        for (std::size_t window : windows) {
            for (bool max : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "rows " << rows << " window " << window << " max " << max);
                std::vector<double> y = x;
                rolling(y, window, max);
                const std::vector<double> want = by_sparse_table(x, window, max);
                // Mismatches are counted so that a broken case gives one message instead of up to
                // 100003.
                std::size_t wrong = 0, first_wrong = rows;
                for (std::size_t i = 0; i < rows; ++i) {
                    if (y[i] != want[i]) {
                        ++wrong;
                        first_wrong = std::min(first_wrong, i);
                    }
                }
                EXPECT_EQ(wrong, 0u) << "first wrong row " << first_wrong;
            }
        }
    }
}
