// Every instruction-set copy of the kernel loops against a plain oracle, on
// signals whose hits sit at the ends of the loops' blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "orvane/core/region.hpp"
#include "plain_rules.hpp"

using namespace orvane::core;

namespace {

// Each copy behind one face, so that one test body serves them all.
#define ORVANE_COPY(Name, NS)                                                                      \
    struct Name {                                                                                  \
        template <class T>                                                                         \
        static Matches match(const T* v, std::size_t n, T low, T high, Split s, unsigned r,        \
                             unsigned f, std::uint8_t* mask) {                                     \
            return NS::match_regions(v, n, low, high, s, r, f, mask);                              \
        }                                                                                          \
        template <class T>                                                                         \
        static Matches cross(const T* v, std::size_t n, T t, bool up, bool down,                   \
                             std::uint8_t* mask) {                                                 \
            return NS::find_crossings(v, n, t, up, down, mask);                                    \
        }                                                                                          \
        static std::size_t count(const double* v, std::size_t a, std::size_t b, double low,        \
                                 double high) {                                                    \
            return NS::count_in_band(v, a, b, low, high);                                          \
        }                                                                                          \
        static std::size_t first(const double* v, std::size_t end, double low, double high) {      \
            return NS::first_in_band(v, end, low, high);                                           \
        }                                                                                          \
        static BandPass band(const double* v, std::size_t n, const double* up, const double* lo) { \
            return NS::count_band(v, n, up, lo);                                                   \
        }                                                                                          \
        static BandPass between(const double* v, std::size_t n, double low, double high) {         \
            return NS::count_band_between(v, n, low, high);                                        \
        }                                                                                          \
        static void join(JoinWalk& w, std::size_t end) { NS::join_walk(w, end); }                  \
    };
// A namespace cannot be a template argument, so the macro wraps each one in a struct of static
// forwards, and the checks below take that struct as Copy. Avx2 exists only under
// ORVANE_AVX2_KERNELS, so code that names it needs the same guard.
ORVANE_COPY(Baseline, baseline)
#if ORVANE_AVX2_KERNELS
ORVANE_COPY(Avx2, avx2)
#endif
#undef ORVANE_COPY

using plain::oracle_crossings;
using plain::oracle_regions;

// Lengths around the block size (1024) and positions at the block ends.
const std::size_t kLengths[] = {0, 1, 1023, 1024, 1025, 3001};
// Counted from 0: 1023 and 1024 are the last sample of one block and the first of the next, 2047
// and 2048 the same one block on, and 3000 ends the longest signal, inside a last block of only
// 953 samples.
const std::size_t kSpots[] = {0, 1023, 1024, 2047, 2048, 3000};

// Signals on the grid 1..5 around the bands (2, 4) and the threshold 3: a
// mixed one, then for each block-end spot some that are flat except for a
// single other sample there, so that the only hit lies in a later block.
template <class T>
std::vector<std::vector<T>> signals_of_length(std::size_t n) {
    std::vector<std::vector<T>> out;
    std::vector<T> mixed(n);
    // Seeding by length gives each length its own mix, the same on each run. The unsigned
    // arithmetic wraps modulo 2^32 by definition.
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(n);
    for (auto& x : mixed) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so the pick comes from the
        // high half.
        const unsigned pick = (state >> 16) % 6;
        // Picks 0 to 4 give the values 1 to 5. Pick 5 gives NaN, or 1 for an integer type, which
        // has none.
        x = (pick == 5 && std::numeric_limits<T>::has_quiet_NaN)
                ? std::numeric_limits<T>::quiet_NaN()
                : static_cast<T>(1 + pick % 5);
    }
    out.push_back(mixed);
    // In the band, below, above, and across the threshold both ways.
    const T pairs[][2] = {{3, 5}, {3, 1}, {5, 3}, {1, 3}};
    for (std::size_t spot : kSpots) {
        if (spot >= n)
            continue;
        // The last two pairs cross 3 at the spot itself, the first two on the sample after it: a
        // lone 5 among 3s at 1023 crosses down at 1024, so a loop must look back over the block
        // end to see it.
        for (const auto& pair : pairs) {
            std::vector<T> v(n, pair[0]);
            v[spot] = pair[1];
            out.push_back(v);
        }
    }
    return out;
}

// Holds the region search and the crossing search to the oracles, sample by sample. Each signal
// goes through 60 mixes of split, region and previous region, then three crossing directions.
template <class Copy, class T>
void check_searches(const std::string& copy) {
    const Split splits[] = {Split::none, Split::rising, Split::falling};
    const unsigned regions[] = {kAt, kAbove, kBelow, kOutside};
    // A from of 0 puts no condition on the sample before. With any other value the first sample
    // cannot match, since nothing precedes it.
    const unsigned froms[] = {0, kAt, kAbove, kBelow, kOutside};
    for (std::size_t n : kLengths) {
        for (const auto& v : signals_of_length<T>(n)) {
            for (Split split : splits) {
                // A split threshold is a single value.
                const T low = split == Split::none ? T(2) : T(3);
                // With both bounds at 3 a value is either above or below: a 3 counts as below for
                // rising and as above for falling. No sample is then at, so kAt must give an empty
                // mask.
                const T high = split == Split::none ? T(4) : T(3);
                for (unsigned r : regions) {
                    for (unsigned f : froms) {
                        const auto expected = oracle_regions(v, low, high, split, r, f);
                        // The oracle holds only 0 and 1, so a byte that the kernel leaves
                        // unwritten stays 7 and fails the comparison.
                        std::vector<std::uint8_t> mask(n, 7);
                        const Matches m =
                            Copy::match(v.data(), n, low, high, split, r, f, mask.data());
                        // Without a mask the search answers only whether there is a match and
                        // where the first one is: its count is 1 or 0, however many samples match.
                        const Matches first = Copy::match(v.data(), n, low, high, split, r, f,
                                                          static_cast<std::uint8_t*>(nullptr));
                        // The text is built in a lambda because the streamed part of an assertion
                        // runs only when it fails; building it for each combination would be
                        // wasted work.
                        const auto where = [&] {
                            return copy + " n=" + std::to_string(n) +
                                   " split=" + std::to_string(static_cast<int>(split)) +
                                   " region=" + std::to_string(r) + " from=" + std::to_string(f);
                        };
                        ASSERT_TRUE(mask == expected) << where();
                        ASSERT_EQ(m.count, plain::count_of(expected)) << where();
                        ASSERT_EQ(first.count, plain::count_of(expected) ? 1u : 0u) << where();
                        if (first.count) {
                            ASSERT_EQ(first.first, plain::first_of(expected)) << where();
                        }
                    }
                }
            }
            // Bit 0 of dir asks for upward crossings and bit 1 for downward ones, so 3 asks for
            // both. Reaching the threshold counts and leaving it does not: 1 to 3 is an upward
            // crossing, 3 to 5 is none.
            for (int dir = 1; dir <= 3; ++dir) {
                const bool up = dir & 1, down = dir & 2;
                const auto expected = oracle_crossings(v, T(3), up, down);
                std::vector<std::uint8_t> mask(n, 7);
                const Matches m = Copy::cross(v.data(), n, T(3), up, down, mask.data());
                ASSERT_TRUE(mask == expected) << copy << " crossings n=" << n << " dir=" << dir;
                ASSERT_EQ(m.count, plain::count_of(expected)) << copy << " crossings n=" << n;
            }
        }
    }
}

template <class Copy>
void check_band_scans(const std::string& copy) {
    for (std::size_t n : kLengths) {
        for (const auto& v : signals_of_length<double>(n)) {
            for (std::size_t from :
                 {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1025}}) {
                // A start equal to n is kept on purpose: the range is then empty and the count
                // must be 0.
                if (from > n)
                    continue;
                std::size_t inside = 0;
                for (std::size_t i = from; i < n; ++i)
                    inside += v[i] >= 2 && v[i] <= 4;
                ASSERT_EQ(Copy::count(v.data(), from, n, 2, 4), inside) << copy << " n=" << n;
            }
            // n stands for no hit and also keeps the loop going. On this grid only a 5 lies in
            // 4.5..5.5, so a lone 5 at 2048 among 3s must give 2048.
            std::size_t first = n;
            for (std::size_t i = 0; i < n && first == n; ++i) {
                if (v[i] >= 4.5 && v[i] <= 5.5)
                    first = i;
            }
            ASSERT_EQ(Copy::first(v.data(), n, 4.5, 5.5), first) << copy << " n=" << n;
            // A band that differs from sample to sample (edges 2..4, 3..3
            // and 1..5 in turn), and one that does not.
            std::vector<double> up(n), lo(n);
            std::size_t in_band = 0, in_between = 0, nan = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // From i = 0 the edges run 2..3, 3..5, 1..4 and then repeat. A 3 is inside on each
                // row, a 5 only where i % 3 is 1, so a kernel that pairs a sample with a
                // neighbour's edges gets another count.
                lo[i] = 1.0 + static_cast<double>((i + 1) % 3);
                up[i] = 5.0 - static_cast<double>((i + 2) % 3);
                in_band += v[i] >= lo[i] && v[i] <= up[i];
                in_between += v[i] >= 2 && v[i] <= 4;
                nan += v[i] != v[i];
            }
            const BandPass band = Copy::band(v.data(), n, up.data(), lo.data());
            ASSERT_EQ(band.inside, static_cast<double>(in_band)) << copy << " n=" << n;
            ASSERT_EQ(band.nan_samples, static_cast<double>(nan)) << copy << " n=" << n;
            const BandPass between = Copy::between(v.data(), n, 2, 4);
            ASSERT_EQ(between.inside, static_cast<double>(in_between)) << copy << " n=" << n;
            ASSERT_EQ(between.nan_samples, static_cast<double>(nan)) << copy << " n=" << n;
        }
    }
}

// The join walked in stretches of every length (as the widening join walks
// it, into a ring) or at once, against the plain join: rows, edges (finite,
// infinite, runs of the signal's rows around the loop's lengths), the
// signal's value kept on each row, the count and the NaN samples.
template <class Copy>
void check_join(const std::string& copy) {
    // The fixed seed makes the rounds repeatable. All draws share this state, so adding or moving
    // one changes the data of everything after it.
    std::uint64_t seed = 5;
    auto next = [&seed](std::uint64_t mod) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % mod;
    };
    for (int round = 0; round < 120; ++round) {
        // From 2^53 on, a double no longer holds each integer. The steps there are multiples of
        // 1024, so two neighbours on one axis stay distinct once converted and the interpolation
        // never divides by zero.
        const std::int64_t origin = round % 4 == 1   ? -700
                                    : round % 4 == 2 ? (std::int64_t{1} << 53)
                                                     : 0;
        std::vector<std::int64_t> a, b;
        std::vector<double> sv, bv;
        const std::uint64_t a_step = round % 3 == 0 ? 2 : 9;
        // The limit is drawn anew at each pass, so the signal gets at least 40 samples and at most
        // 339, and usually ends well before that.
        for (std::int64_t x = origin + static_cast<std::int64_t>(next(20));
             a.size() < 40 + next(300);
             x += (round % 4 == 2 ? 1024 : 1) * (1 + static_cast<std::int64_t>(next(a_step)))) {
            a.push_back(x);
            sv.push_back(static_cast<double>(next(6)) * 0.5);
        }
        const std::uint64_t b_step = round % 2 ? 3 : 60;
        // The reference starts between 10 before and 29 after the signal's first stamp, so either
        // axis may lead. The signal spans at least 39, so the reference is never empty.
        for (std::int64_t x = a.front() - 10 + static_cast<std::int64_t>(next(40));
             x < a.back() + 20;
             x += (round % 4 == 2 ? 1024 : 1) * (1 + static_cast<std::int64_t>(next(b_step)))) {
            b.push_back(x);
            const std::uint64_t kind = next(30);
            // Infinite values reach the fallbacks of the interpolation: from infinity to 1 the
            // left form gives infinity minus infinity, a NaN, and the right form then gives
            // infinity.
            bv.push_back(kind == 0   ? std::numeric_limits<double>::infinity()
                         : kind == 1 ? -1e308
                                     : static_cast<double>(next(5)) * 0.5);
        }
        const bool nan_sample = round % 5 == 0;
        if (nan_sample)
            sv[next(sv.size())] = std::numeric_limits<double>::quiet_NaN();
        // Multiples of 0.5 plus or minus 0.75 are exact doubles: a reference of 1.5 gives the
        // edges 0.75 and 2.25.
        const double tol = 0.75;
        const plain::Table want = plain::join(a, sv, b, bv, tol);
        const std::size_t rows = want.t.size();
        const bool keep = round % 2 == 0;
        std::vector<std::int64_t> t(rows);
        std::vector<double> up(rows), lo(rows), ring(keep ? 64 : 0);
        // The values follow the order of JoinWalk's fields. The walk works through raw pointers
        // into these vectors, so none may be resized before it ends, and the outputs have room for
        // exactly the expected rows.
        JoinWalk w{a.data(), a.size(),  b.data(),  bv.data(), b.size(), tol,
                   t.data(), up.data(), lo.data(), true,      sv.data()};
        w.plain = a.front() < 0 || a.back() >= (std::int64_t{1} << 52);
        w.ring = keep ? ring.data() : nullptr;
        // The mask is the ring's 64 slots less one, which works because 64 is a power of two: row
        // 70 lies in slot 6.
        w.ring_mask = 63;
        std::vector<double> kept(rows);
        // Stretches of 1 to 40 rows fit in the ring, so its values can be copied out before later
        // rows overwrite them. Without a ring, rows + 1 makes the first call ask for the whole
        // table.
        std::size_t stretch = keep ? 1 + next(40) : rows + 1;
        while (w.r < rows) {
            const std::size_t from = w.r;
            Copy::join(w, std::min(rows, from + stretch));
            // A call that makes no progress would keep this loop running forever.
            ASSERT_GT(w.r, from) << copy << " round " << round;
            for (std::size_t r = from; keep && r < w.r; ++r)
                kept[r] = ring[r & 63];
        }
        const auto where = [&](std::size_t r) {
            return copy + " round " + std::to_string(round) + " row " + std::to_string(r);
        };
        ASSERT_TRUE(t == want.t) << copy << " round " << round;
        ASSERT_EQ(w.i, a.size());
        ASSERT_EQ(w.j, b.size());
        for (std::size_t r = 0; r < rows; ++r) {
            // Comparing bits tells 0.0 from -0.0, which == would not, while any two NaNs still
            // pass as the same.
            ASSERT_TRUE(plain::same_bits(up[r], want.upper[r]))
                << where(r) << ": " << up[r] << " / " << want.upper[r];
            ASSERT_TRUE(plain::same_bits(lo[r], want.lower[r]))
                << where(r) << ": " << lo[r] << " / " << want.lower[r];
            // The plain table fills a NaN sample by time. In rounds that have one, neither the
            // kept values nor the inside count is compared, only the number of NaN samples.
            if (keep && !nan_sample) {
                ASSERT_TRUE(plain::same_bits(kept[r], want.signal[r])) << where(r);
            }
        }
        ASSERT_EQ(w.nan_samples, nan_sample ? 1u : 0u) << copy << " round " << round;
        if (!keep && !nan_sample) {
            ASSERT_EQ(w.inside, plain::count_inside(want)) << copy << " round " << round;
        }
    }
}

}  // namespace

// A failed ASSERT in a check returns from that check alone, so the ones after it still run and
// report.
TEST(KernelCopies, BaselineAgreesWithThePlainRules) {
    check_searches<Baseline, double>("baseline double");
    check_searches<Baseline, float>("baseline float");
    check_searches<Baseline, std::int64_t>("baseline int64");
    check_band_scans<Baseline>("baseline");
    check_join<Baseline>("baseline");
}

TEST(KernelCopies, Avx2AgreesWithThePlainRules) {
#if ORVANE_AVX2_KERNELS
    // This must come before the first call into the copy, as AVX2 instructions fault on a
    // processor without them. It asks about the processor and not use_avx2(), which depends on the
    // setting tested below.
    if (!cpu_has_avx2()) {
        GTEST_SKIP() << "the processor has no AVX2";
    }
    check_searches<Avx2, double>("avx2 double");
    check_searches<Avx2, float>("avx2 float");
    check_searches<Avx2, std::int64_t>("avx2 int64");
    check_band_scans<Avx2>("avx2");
    check_join<Avx2>("avx2");
#else
    GTEST_SKIP() << "built without the AVX2 copy";
#endif
}

// The setting behind the test command's second run of the analysis tests.
// No other test of this program asks for the copy in use, so the setting is
// read here for the first time.
TEST(KernelCopies, SettingForcesTheBaselineCopy) {
    ::setenv("ORVANE_KERNELS", "baseline", 1);
    // The variable stays set for the rest of the process, so a test that runs after this one
    // inherits it.
    EXPECT_FALSE(use_avx2());
}
