// Coverage-guided fuzz target over the core's entry points: samples, stamps
// and bounds decoded from the input go through every instruction-set copy of
// the kernel loops and through the public functions, and are held to the
// plain rules of the core tests. A crash, a sanitizer report, a copy that
// disagrees or a broken rule aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "dispatch.hpp"
#include "orvane/core/band.hpp"
#include "orvane/core/reduce.hpp"
#include "orvane/core/region.hpp"
#include "orvane/core/rolling.hpp"
#include "orvane/core/stepmetrics.hpp"
#include "plain_rules.hpp"

using namespace orvane::core;

namespace {

// Ends the process with abort rather than an exception, so that the fuzzing engine records the
// input as a crash and no catch block in the targets can swallow a broken rule.
[[noreturn]] void fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "core fuzz: %s (at %zu)\n", what, at);
    std::abort();
}

// Stays active in builds that compile assert out. A caller that passes no position gets "at 0" in
// the message, which then says nothing about where the rule broke.
void check(bool ok, const char* what, std::size_t at = 0) {
    if (!ok) {
        fail(what, at);
    }
}

// Reads the input a piece at a time; past its end every piece is zero.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    // Running out of input is no error: the cases below always finish decoding, and the same bytes
    // always give the same case.
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // The first byte read ends up the most significant: bytes 1 and 2 give 258. More than eight
    // bytes would shift the earliest ones out.
    std::uint64_t bits(int bytes) {
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k) {
            v = v << 8 | byte();
        }
        return v;
    }
    // Mostly values near the bands (so that edges are hit exactly), now and
    // then NaN, infinities, signed zeros, huge values or raw bits.
    double value() {
        // Remainders 0 to 5 pick the special values, which is 36 of the 256 possible bytes. A zero
        // byte means NaN, so once the input is used up every further sample or bound is NaN, not
        // 0.0.
        const std::uint8_t kind = byte();
        switch (kind % 48) {
            case 0: return plain::kNaN;
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return -0.0;
            // The sign comes from a bit that the remainder leaves open: kind 4 gives -1e308, kind
            // 52 gives 1e308.
            case 4: return (kind & 16) ? 1e308 : -1e308;
            case 5: {
                const std::uint64_t raw = bits(8);
                double d;
                std::memcpy(&d, &raw, sizeof d);
                return d;
            }
            // Gives 17 values from -4.0 to 4.0 in steps of a half; byte 3 gives -2.5. All are
            // exact in binary and there are few of them, so samples and bounds are often equal.
            default: return static_cast<double>(static_cast<int>(byte() % 17) - 8) * 0.5;
        }
    }
    // The result runs from 0 to most, both included, so callers must cope with empty arrays. Two
    // bytes are read, so a limit above 65535 would never be reached.
    std::size_t count(std::size_t most) { return static_cast<std::size_t>(bits(2) % (most + 1)); }
    // Strictly ascending stamps from an origin near zero, below zero or near
    // the limit of exact conversion; now and then a step back or a repeat.
    std::vector<std::int64_t> stamps(std::size_t n, bool ordered) {
        const std::uint8_t where = byte() % 4;
        // Only the chosen branch is evaluated, so the origin takes none, one, two or three bytes
        // and shifts what later reads see. The third choice starts at most 2040 below 2^52, so
        // that a longer run of stamps can cross it.
        const std::int64_t origin =
            where == 0   ? 0
            : where == 1 ? -static_cast<std::int64_t>(bits(2))
            : where == 2 ? (std::int64_t{1} << 52) - static_cast<std::int64_t>(bits(1)) * 8
                         : static_cast<std::int64_t>(bits(3));
        return stamps_from(origin, n, ordered);
    }
    // The same from a given origin, moved a little.
    std::vector<std::int64_t> stamps_from(std::int64_t origin, std::size_t n, bool ordered) {
        std::vector<std::int64_t> t(n);
        // Moves the origin by -16 to 15, so an axis built from another's first stamp can start
        // before it, on it or after it.
        std::int64_t x = origin + static_cast<std::int64_t>(byte() % 32) - 16;
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = x;
            const std::uint8_t step = byte();
            // Ordered steps are 1 to 8, so stamps strictly ascend. Otherwise they are -1 to 7: a
            // step byte of 0 goes back by one and a byte of 1 repeats the stamp. Unordered stamps
            // can still happen to ascend, so callers may not count on a refusal.
            x += ordered ? 1 + step % 8 : static_cast<std::int64_t>(step % 9) - 1;
        }
        return t;
    }
    std::vector<double> values(std::size_t n) {
        std::vector<double> v(n);
        for (auto& x : v) {
            x = value();
        }
        return v;
    }
};

// Each instruction-set copy behind one face.
struct Copy {
    const char* name;
    Matches (*match)(const double*, std::size_t, double, double, Split, unsigned, unsigned,
                     std::uint8_t*);
    Matches (*cross)(const double*, std::size_t, double, bool, bool, std::uint8_t*);
    std::size_t (*count)(const double*, std::size_t, std::size_t, double, double);
    std::size_t (*first)(const double*, std::size_t, double, double);
    void (*exp)(const double*, double*, std::size_t) noexcept;
    void (*join)(JoinWalk&, std::size_t) noexcept;
    BandPass (*band)(const double*, std::size_t, const double*, const double*) noexcept;
    BandPass (*between)(const double*, std::size_t, double, double) noexcept;
};

// The baseline copy is put first, and exp_and_metrics relies on there being one to measure the
// rest against. The initialisers are positional and must follow the order of the fields in Copy.
std::vector<Copy> copies() {
    std::vector<Copy> out{{"baseline", baseline::match_regions<double>,
                           baseline::find_crossings<double>, baseline::count_in_band,
                           baseline::first_in_band, baseline::exp_values, baseline::join_walk,
                           baseline::count_band, baseline::count_band_between}};
#if ORVANE_AVX2_KERNELS
    // Checked at run time as well, since a build that contains the AVX2 kernels may run on a
    // processor that would fault on their instructions.
    if (cpu_has_avx2()) {
        out.push_back({"avx2", avx2::match_regions<double>, avx2::find_crossings<double>,
                       avx2::count_in_band, avx2::first_in_band, avx2::exp_values, avx2::join_walk,
                       avx2::count_band, avx2::count_band_between});
    }
#endif
    return out;
}

void regions_and_edges(Input& in) {
    const std::size_t n = in.count(3000);
    double low = in.value(), high = in.value();
    const Split split = static_cast<Split>(in.byte() % 3);
    const unsigned regions[] = {kAt, kAbove, kBelow, kOutside};
    const unsigned froms[] = {0, kAt, kAbove, kBelow, kOutside};
    const unsigned region = regions[in.byte() % 4], from = froms[in.byte() % 5];
    // Runs from 1 to 3, so at least one of the two direction bits is set; 3 asks for both.
    const std::uint8_t dir = 1 + in.byte() % 3;
    const std::vector<double> v = in.values(n);
    // The copies take bounds the public search has checked: numbers (in
    // either order: crossed bounds are compared each on its own), one value
    // for a split threshold. Others it refuses.
    if (low != low || high != high || (split != Split::none && low != high)) {
        // The public search must throw here. The kernels are not called with such bounds, because
        // they leave this check to their caller.
        bool refused = false;
        try {
            match_regions(v.data(), n, low, high, split, region, from, nullptr);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        check(refused, "region search took bounds it should refuse");
        // With a NaN bound the case ends. Two unequal numbers with a split go on as one threshold:
        // after 1.0 and 2.0 are refused, both bounds become 1.0 and the samples still get tested.
        if (low != low || high != high) {
            return;
        }
        high = low;
    }
    const auto want = plain::oracle_regions(v, low, high, split, region, from);
    const auto want_cross = plain::oracle_crossings(v, low, dir & 1, dir & 2);
    // A band whose edges differ from sample to sample (NaN among them), and
    // what a plain count finds inside it and inside [low, high].
    const std::vector<double> up = in.values(n), lo = in.values(n);
    // These are counts kept as doubles. With at most 3000 samples they are exact, so comparing
    // them with == is sound.
    double in_band = 0.0, in_between = 0.0, nan_samples = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A comparison with NaN is false, so a NaN sample or a NaN edge counts as not inside,
        // without a test of its own.
        in_band += v[i] >= lo[i] && v[i] <= up[i];
        in_between += v[i] >= low && v[i] <= high;
        nan_samples += v[i] != v[i];
    }
    for (const Copy& c : copies()) {
        const BandPass band = c.band(v.data(), n, up.data(), lo.data());
        check(band.inside == in_band && band.nan_samples == nan_samples, "count in a band");
        const BandPass between = c.between(v.data(), n, low, high);
        check(between.inside == in_between && between.nan_samples == nan_samples,
              "count between bounds");
        // Filled with 7 instead of 0, so that a byte which should be 0 but was never written does
        // not pass as right.
        std::vector<std::uint8_t> mask(n, 7);
        const Matches m = c.match(v.data(), n, low, high, split, region, from, mask.data());
        check(mask == want, "region mask");
        check(m.count == plain::count_of(want), "region count");
        // Without a mask the search reports the first hit only: five matching samples still give a
        // count of 1. The position is compared only when there is a hit.
        const Matches f = c.match(v.data(), n, low, high, split, region, from, nullptr);
        check(f.count == (plain::count_of(want) ? 1u : 0u), "first region hit");
        check(!f.count || f.first == plain::first_of(want), "first region position");
        std::vector<std::uint8_t> cmask(n, 7);
        const Matches x = c.cross(v.data(), n, low, dir & 1, dir & 2, cmask.data());
        check(cmask == want_cross && x.count == plain::count_of(want_cross), "crossings");
        // The band's scans over the same samples.
        const std::size_t start = n ? in.count(n) % (n + 1) : 0;
        // The two scans differ in reach: the count takes samples from start on, the first hit is
        // sought from sample 0. A start equal to n must count nothing, and a first of n means no
        // hit.
        std::size_t inside = 0, first = n;
        for (std::size_t i = 0; i < n; ++i) {
            const bool hit = v[i] >= low && v[i] <= high;
            inside += i >= start && hit;
            if (hit && first == n)
                first = i;
        }
        check(c.count(v.data(), start, n, low, high) == inside, "count in band");
        check(c.first(v.data(), n, low, high) == first, "first in band");
    }
    // The public search, through the dispatcher.
    std::vector<std::uint8_t> mask(n, 7);
    // The bounds were checked or made equal above, so a throw from this call would be a finding;
    // it is left uncaught.
    const Matches m = match_regions(v.data(), n, low, high, split, region, from, mask.data());
    check(mask == want && m.count == plain::count_of(want), "dispatched region search");
}

void join_and_widen(Input& in) {
    const std::size_t n = in.count(600), m = in.count(300);
    const bool ordered = in.byte() % 8 != 0;
    // The reference's axis starts near the signal's, as it does in a capture.
    const std::vector<std::int64_t> a = in.stamps(n, ordered);
    // Three times in four the second axis starts within 16 of the first one's origin, so that the
    // two interleave and share stamps. Otherwise it gets its own origin and may lie wholly to one
    // side.
    const std::vector<std::int64_t> b =
        in.byte() % 4 ? in.stamps_from(n ? a[0] : 0, m, ordered) : in.stamps(m, ordered);
    const std::vector<double> sv = in.values(n), bv = in.values(m);
    const std::uint8_t pick = in.byte();
    // Mostly 0 to 1.75 in quarters, which keeps edges exact. The remaining picks can give zero, a
    // huge value, infinity or NaN, but no negative tolerance.
    const double tol = pick < 240 ? (pick % 8) * 0.25 : std::fabs(in.value());
    const std::size_t window = in.count(2000);
    std::size_t rows;
    try {
        rows = union_size(a.data(), n, b.data(), m);
    } catch (const std::invalid_argument&) {
        return;  // unordered or repeated stamps
    }
    // The long way, by the public functions.
    std::vector<std::int64_t> t(rows), wt(rows);
    std::vector<double> up(rows), lo(rows), wu(rows), wl(rows);
    std::size_t want_inside = 0, inside = 0;
    // The join leaves gaps in the edges, so both interpolations must follow before the band is
    // compared with the table. They need the joined stamps that this call writes.
    join_band(a.data(), n, b.data(), bv.data(), m, tol, wt.data(), wu.data(), wl.data(), sv.data(),
              &want_inside);
    interpolate_by_time(wt.data(), rows, wu.data());
    interpolate_by_time(wt.data(), rows, wl.data());
    const plain::Table table = plain::join(a, sv, b, bv, tol);
    check(table.t == wt, "joined stamps");
    for (std::size_t r = 0; r < rows; ++r) {
        check(plain::same_bits(wu[r], table.upper[r]) && plain::same_bits(wl[r], table.lower[r]),
              "filled band", r);
    }
    bool nan_sample = false;
    for (double s : sv)
        nan_sample |= s != s;
    // The join may decline to count. Its count belongs to the band before widening and is replaced
    // further down.
    if (want_inside != kNotCounted) {
        check(want_inside == plain::count_inside(table), "join's count", want_inside);
    }
    check(count_inside(wt.data(), rows, wu.data(), wl.data(), a.data(), sv.data(), n) ==
              plain::count_inside(table),
          "count inside");
    if (window > 0) {
        // Both calls work in place: from here on wu and wl hold the widened band, while table
        // keeps the unwidened one that the walk is compared with at the end.
        rolling_max_centred(wu.data(), rows, window);
        rolling_min_centred(wl.data(), rows, window);
        const auto pu = plain::rolling(table.upper, window, true);
        const auto pl = plain::rolling(table.lower, window, false);
        for (std::size_t r = 0; r < rows; ++r) {
            check(plain::same(wu[r], pu[r]) && plain::same(wl[r], pl[r]), "rolling extremes", r);
        }
        want_inside = count_inside(wt.data(), rows, wu.data(), wl.data(), a.data(), sv.data(), n);
        // The one pass gives the same band and count.
        const bool done = join_widen_band(a.data(), n, b.data(), bv.data(), m, tol, rows, window,
                                          t.data(), up.data(), lo.data(), sv.data(), &inside);
        // When the single pass declines, the joined rows are finished here by the same steps as
        // the long way. The count is then marked as not taken, so that it is taken again on the
        // widened band.
        if (!done) {
            interpolate_by_time(t.data(), rows, up.data());
            interpolate_by_time(t.data(), rows, lo.data());
            rolling_max_centred(up.data(), rows, window);
            rolling_min_centred(lo.data(), rows, window);
            inside = kNotCounted;
        }
        if (inside == kNotCounted) {
            // A finished pass may leave out its count only when some sample is NaN or there are no
            // samples.
            check(!done || nan_sample || n == 0, "widening join left its count");
            inside = count_inside(t.data(), rows, up.data(), lo.data(), a.data(), sv.data(), n);
        }
        check(t == wt && inside == want_inside, "widening join's rows and count");
        for (std::size_t r = 0; r < rows; ++r) {
            check(plain::same_bits(up[r], wu[r]) && plain::same_bits(lo[r], wl[r]),
                  "widening join's band", r);
        }
    }
    // Every copy of the join's walk, in stretches into a ring.
    bool fill = m > 0;
    // A sum differs from itself only when it is NaN, so this asks that both edges of every
    // reference value be numbers. An infinite value passes with a finite tolerance but not with an
    // infinite one, as infinity minus infinity is NaN.
    for (std::size_t j = 0; j < m; ++j)
        fill &= (bv[j] + tol == bv[j] + tol) & (bv[j] - tol == bv[j] - tol);
    if (!fill) {
        return;
    }
    // At most 64, the size of the ring, so the rows asked for in one stretch do not overwrite each
    // other before they are compared.
    const std::size_t stretch = 1 + in.byte() % 64;
    for (const Copy& c : copies()) {
        std::vector<double> ring(64);
        JoinWalk w{a.data(),
                   n,
                   b.data(),
                   bv.data(),
                   m,
                   tol,
                   t.data(),
                   up.data(),
                   lo.data(),
                   true,
                   n ? sv.data() : nullptr};
        // The stamps ascend, since union_size accepted them, so the first and the last one speak
        // for all. A negative stamp, or one at 2^52 or above, sets the flag.
        w.plain = n > 0 && (a[0] < 0 || a[n - 1] >= (std::int64_t{1} << 52));
        w.ring = ring.data();
        // The mask must be the ring's size less one, and the size a power of two: row 70 lands in
        // slot 6.
        w.ring_mask = 63;
        while (w.r < rows) {
            const std::size_t from = w.r;
            c.join(w, std::min(rows, from + stretch));
            // Each call must move w.r forward, or this loop would never end.
            check(w.r > from, "join's walk stalls", from);
            for (std::size_t r = from; r < w.r && n > 0; ++r) {
                check(plain::same_bits(ring[r & 63], table.signal[r]) || nan_sample,
                      "signal on a joined row", r);
            }
        }
        check(w.i == n && w.j == m && t == wt, "join's walk rows");
        for (std::size_t r = 0; r < rows; ++r) {
            check(
                plain::same_bits(up[r], table.upper[r]) && plain::same_bits(lo[r], table.lower[r]),
                "join's walk band", r);
        }
    }
}

void reduce(Input& in) {
    const std::size_t n = in.count(3000), columns = in.count(64);
    const bool ordered = in.byte() % 8 != 0;
    const std::vector<std::int64_t> t = in.stamps(n, ordered);
    const std::vector<double> y = in.values(n), lower = in.values(n);
    // The spare slot keeps the vector from being empty when the capacity is zero.
    std::vector<std::size_t> keep(reduced_capacity(n, columns) + 1);
    std::size_t kept;
    try {
        kept = reduce_line(t.data(), y.data(), n, columns, keep.data());
    } catch (const std::invalid_argument&) {
        check(columns == 0, "reduction refused columns");
        return;
    }
    // Only stamps drawn as unordered may be turned down this way; those that happened to ascend
    // may be reduced and then face all the checks below.
    if (kept == kNotCounted) {
        check(!ordered, "ordered stamps not reduced");
        return;
    }
    check(kept <= reduced_capacity(n, columns), "reduction overflows its room");
    for (std::size_t k = 0; k < kept; ++k) {
        check(keep[k] < n && (k == 0 || keep[k - 1] < keep[k]), "kept positions in order", k);
    }
    if (n > 0) {
        check(kept > 0 && keep[0] == 0 && keep[kept - 1] == n - 1, "first and last kept");
        const Extremes e = extremes(y.data(), n);
        // An argmax of n means that no value is a number, so there is no extreme to look for.
        if (e.argmax != n) {
            bool max_kept = false, min_kept = false;
            for (std::size_t k = 0; k < kept; ++k) {
                // Compared by value, not position: in 4, 1, 4 keeping either 4 is enough.
                max_kept |= y[keep[k]] == y[e.argmax];
                min_kept |= y[keep[k]] == y[e.argmin];
            }
            check(max_kept && min_kept, "extremes kept");
        }
    }
    std::vector<std::size_t> band(reduced_capacity(n, columns) + 1);
    const std::size_t bk = reduce_band(t.data(), y.data(), lower.data(), n, columns, band.data());
    check(bk == kNotCounted || bk <= reduced_capacity(n, columns), "band reduction's room");
}

void exp_and_metrics(Input& in) {
    const std::size_t n = in.count(700);
    std::vector<double> x = in.values(n);
    // Exponents in the fast range as well as around its ends.
    for (std::size_t i = 0; i < n; i += 3) {
        // Covers -750.000 to 749.999 in thousandths, which reaches past both ends of what a double
        // can hold: exp overflows a little above 709 and becomes zero below about -745.
        x[i] =
            static_cast<double>(static_cast<std::int64_t>(in.bits(4) % 1500000) - 750000) / 1000.0;
    }
    std::vector<double> first;
    for (const Copy& c : copies()) {
        std::vector<double> out(n);
        c.exp(x.data(), out.data(), n);
        // Only the first copy is measured against std::exp. The others must match it bit for bit,
        // which carries its accuracy over to them.
        if (first.empty() && n) {
            first = out;
            for (std::size_t i = 0; i < n; ++i) {
                const double want = std::exp(x[i]);
                if (want != want || std::isinf(want) || want == 0.0) {
                    check(plain::same(out[i], want), "exp at the ends", i);
                } else if (want >= std::numeric_limits<double>::min()) {
                    // The gap is taken towards zero, where it is halved at a power of two: for 1.0
                    // it is 2^-53, so 2^-52 is allowed. Subnormal results skip this test and are
                    // only compared between copies.
                    check(
                        std::fabs(out[i] - want) <= 2 * std::fabs(std::nextafter(want, 0.0) - want),
                        "exp within one ulp", i);
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            check(plain::same_bits(out[i], first[i]), "exp copies agree", i);
        }
    }
    // Step metrics.
    const double low = in.value(), high = in.value();
    // Stays n when nothing lies outside. NaN samples never count as outside, and a NaN bound
    // excludes nothing on its side.
    std::size_t last = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] < low || x[i] > high)
            last = i;
    }
    check(last_outside(x.data(), n, low, high) == last, "last outside");
    const Extremes e = extremes(x.data(), n);
    std::size_t amax = n, amin = n;
    double sum = 0.0;
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != x[i])
            continue;
        // The strict comparison keeps the earliest of equal values, so ties are part of what is
        // checked.
        if (amax == n || x[i] > x[amax])
            amax = i;
        if (amin == n || x[i] < x[amin])
            amin = i;
        sum += x[i];
        ++numbers;
    }
    check(e.argmax == amax && e.argmin == amin, "extremes");
    // NaN exactly when no value is a number, where no sum can overflow
    // (the pairwise sum meets infinities in another order than this one).
    const double mean = mean_skipna(x.data(), n);
    bool moderate = true;
    // Written as a negated comparison so that NaN passes, while infinities and 1e308 do not. Up to
    // 700 values of at most 1e300 sum to 7e302, well below the overflow limit.
    for (double v : x)
        moderate &= !(std::fabs(v) > 1e300);
    // Works both ways: with numbers present the mean must be one, and with none, or an empty
    // array, it must be NaN.
    check(!moderate || (numbers == 0) == (mean != mean), "mean of numbers only");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // The first byte picks the case. An empty input goes to the region search with no samples and
    // NaN bounds, and ends once those are refused.
    switch (in.byte() % 4) {
        case 0: regions_and_edges(in); break;
        case 1: join_and_widen(in); break;
        case 2: reduce(in); break;
        default: exp_and_metrics(in); break;
    }
    return 0;
}
