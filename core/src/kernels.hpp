// The sample loops of the kernels, compiled once per instruction set.
//
// One source file per instruction set defines ORVANE_KERNEL_NS (baseline,
// avx2) and includes this header once; each copy lives in its own namespace,
// so copies built with different instruction sets never merge at link time.
// The same holds for every inline function such a file compiles (the exp of
// exp_kernel.hpp too): it is defined in the copy's namespace, never in a
// shared one. The loops call no out-of-line library template for the same
// reason. The build's symbol check (tests/isa_symbols.py) enforces it.
#ifndef ORVANE_KERNEL_NS
#error "define ORVANE_KERNEL_NS before including kernels.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dispatch.hpp"
#include "exp_kernel.hpp"
#include "nan_scan.hpp"
#include "orvane/core/region.hpp"

namespace orvane::core::ORVANE_KERNEL_NS {

inline constexpr std::size_t kBlock = 1024;

struct Scan {
    std::size_t count;  // hits
    std::size_t first;  // first hit, or the end when none
};

// Evaluates test(i) for i in [begin, end). With a mask, writes 1 or 0 for
// every position and counts the hits; without one (nullptr), stops at the
// first hit. Each block is first counted in a loop that vectorises; only
// blocks with hits are looked at one sample at a time.
template <class Test>
inline Scan scan_blocks(std::size_t begin, std::size_t end, std::uint8_t* mask, Test test) {
    Scan r{0, end};
    for (std::size_t b = begin; b < end; b += kBlock) {
        const std::size_t e = end - b < kBlock ? end : b + kBlock;
        std::size_t hits = 0;
        for (std::size_t i = b; i < e; ++i) {
            hits += static_cast<std::size_t>(test(i));
        }
        if (hits == 0) {
            if (mask != nullptr) {
                std::memset(mask + b, 0, e - b);
            }
            continue;
        }
        if (mask == nullptr) {
            for (std::size_t i = b; i < e; ++i) {
                if (test(i)) {
                    return {1, i};
                }
            }
        }
        r.count += hits;
        for (std::size_t i = b; i < e; ++i) {
            mask[i] = static_cast<std::uint8_t>(test(i));
        }
    }
    return r;
}

// Whether x lies in region R; every comparison with NaN is false, so a NaN
// lies in none. Bitwise operators keep the tests branch-free.
template <class T, Split S, unsigned R>
inline bool in_region(T x, T low, T high) noexcept {
    const bool above = S == Split::falling ? x >= high : x > high;
    const bool below = S == Split::rising ? x <= low : x < low;
    if constexpr (R == kAt && S == Split::none) {
        return (x >= low) & (x <= high);
    } else if constexpr (R == kAt) {
        return (x >= low) & (x <= high) & !above & !below;
    } else if constexpr (R == kAbove) {
        return above;
    } else if constexpr (R == kBelow) {
        return below;
    } else {
        return above | below;
    }
}

template <class T, Split S, unsigned R, unsigned F>
Matches match_with(const T* v, std::size_t n, T low, T high, std::uint8_t* mask) {
    if constexpr (F == 0) {
        const Scan r = scan_blocks(
            0, n, mask, [=](std::size_t i) { return in_region<T, S, R>(v[i], low, high); });
        return {r.count, r.first};
    } else {
        if (n == 0) {
            return {0, 0};
        }
        if (mask != nullptr) {
            mask[0] = 0;  // the first sample has no previous one
        }
        const Scan r = scan_blocks(1, n, mask, [=](std::size_t i) {
            return in_region<T, S, R>(v[i], low, high) & in_region<T, S, F>(v[i - 1], low, high);
        });
        return {r.count, r.first};
    }
}

template <class T, Split S, unsigned R>
Matches match_from(const T* v, std::size_t n, T low, T high, unsigned from, std::uint8_t* mask) {
    switch (from) {
        case 0: return match_with<T, S, R, 0>(v, n, low, high, mask);
        case kAt: return match_with<T, S, R, kAt>(v, n, low, high, mask);
        case kAbove: return match_with<T, S, R, kAbove>(v, n, low, high, mask);
        case kBelow: return match_with<T, S, R, kBelow>(v, n, low, high, mask);
        default: return match_with<T, S, R, kOutside>(v, n, low, high, mask);
    }
}

template <class T, Split S>
Matches match_split(const T* v, std::size_t n, T low, T high, unsigned region, unsigned from,
                    std::uint8_t* mask) {
    switch (region) {
        case kAt: return match_from<T, S, kAt>(v, n, low, high, from, mask);
        case kAbove: return match_from<T, S, kAbove>(v, n, low, high, from, mask);
        case kBelow: return match_from<T, S, kBelow>(v, n, low, high, from, mask);
        default: return match_from<T, S, kOutside>(v, n, low, high, from, mask);
    }
}

// Arguments are checked by the caller.
template <class T>
Matches match_regions(const T* v, std::size_t n, T low, T high, Split split, unsigned region,
                      unsigned from, std::uint8_t* mask) {
    switch (split) {
        case Split::rising:
            return match_split<T, Split::rising>(v, n, low, high, region, from, mask);
        case Split::falling:
            return match_split<T, Split::falling>(v, n, low, high, region, from, mask);
        default: return match_split<T, Split::none>(v, n, low, high, region, from, mask);
    }
}

template <class T, bool Up, bool Down>
Matches crossings_with(const T* v, std::size_t n, T t, std::uint8_t* mask) {
    if (n == 0) {
        return {0, 0};
    }
    if (mask != nullptr) {
        mask[0] = 0;  // the first sample has no previous one
    }
    const Scan r = scan_blocks(1, n, mask, [=](std::size_t i) {
        const T s = v[i];
        const T p = v[i - 1];
        unsigned hit = 0;
        if constexpr (Up) {
            hit |= static_cast<unsigned>(s >= t) & static_cast<unsigned>(p < t);
        }
        if constexpr (Down) {
            hit |= static_cast<unsigned>(s <= t) & static_cast<unsigned>(p > t);
        }
        return hit != 0;
    });
    return {r.count, r.first};
}

// At least one direction; checked by the caller.
template <class T>
Matches find_crossings(const T* v, std::size_t n, T t, bool rising, bool falling,
                       std::uint8_t* mask) {
    if (rising && falling) {
        return crossings_with<T, true, true>(v, n, t, mask);
    }
    if (rising) {
        return crossings_with<T, true, false>(v, n, t, mask);
    }
    return crossings_with<T, false, true>(v, n, t, mask);
}

// Samples in [first, last) with low <= x <= high.
std::size_t count_in_band(const double* v, std::size_t first, std::size_t last, double low,
                          double high) {
    std::size_t inside = 0;
    for (std::size_t i = first; i < last; ++i) {
        inside += static_cast<std::size_t>((v[i] >= low) & (v[i] <= high));
    }
    return inside;
}

// First position in [0, end) with low <= x <= high, or end.
std::size_t first_in_band(const double* v, std::size_t end, double low, double high) {
    return scan_blocks(0, end, nullptr,
                       [=](std::size_t i) { return (v[i] >= low) & (v[i] <= high); })
        .first;
}

// Exact conversion of 0 <= x < 2^52 through the bits of 2^52 + x, which
// vectorises where a plain 64-bit conversion would not.
inline double small_to_double(std::uint64_t x) noexcept {
    const std::uint64_t bits = x | 0x4330000000000000ULL;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d - 4503599627370496.0;
}

// The edges of a band sample by sample, or the same on every sample.
struct EdgeArrays {
    const double* upper;
    const double* lower;
    double up(std::size_t i) const noexcept { return upper[i]; }
    double low(std::size_t i) const noexcept { return lower[i]; }
};

struct EdgeValues {
    double upper;
    double lower;
    double up(std::size_t) const noexcept { return upper; }
    double low(std::size_t) const noexcept { return lower; }
};

// Samples of sv[0, len) in [low, up], both ends included (NaN is outside),
// added to `inside`, and the NaN samples, added to `nan`; counted in eight
// lanes of doubles (exact below 2^53) so that the loop vectorises.
template <class Edges>
inline void count_lanes(const double* sv, Edges edges, std::size_t len, double& inside,
                        double& nan) noexcept {
    double in[8] = {}, nn[8] = {};
    std::size_t j = 0;
    for (; j + 8 <= len; j += 8) {
        for (std::size_t k = 0; k < 8; ++k) {
            const double s = sv[j + k];
            in[k] += ((s >= edges.low(j + k)) & (s <= edges.up(j + k))) ? 1.0 : 0.0;
            nn[k] += s != s ? 1.0 : 0.0;
        }
    }
    for (; j < len; ++j) {
        in[0] += ((sv[j] >= edges.low(j)) & (sv[j] <= edges.up(j))) ? 1.0 : 0.0;
        nn[0] += sv[j] != sv[j] ? 1.0 : 0.0;
    }
    inside += ((in[0] + in[1]) + (in[2] + in[3])) + ((in[4] + in[5]) + (in[6] + in[7]));
    nan += ((nn[0] + nn[1]) + (nn[2] + nn[3])) + ((nn[4] + nn[5]) + (nn[6] + nn[7]));
}

inline void count_chunk(const double* sv, const double* upper, const double* lower, std::size_t len,
                        double& inside, double& nan) noexcept {
    count_lanes(sv, EdgeArrays{upper, lower}, len, inside, nan);
}

// The samples of sv[0, n) inside a band and the NaN samples, into `inside`
// and `nan_samples`.
BandPass count_band(const double* sv, std::size_t n, const double* upper,
                    const double* lower) noexcept {
    BandPass out{false, false, 0.0, 0.0};
    count_lanes(sv, EdgeArrays{upper, lower}, n, out.inside, out.nan_samples);
    return out;
}

BandPass count_band_between(const double* sv, std::size_t n, double low, double high) noexcept {
    BandPass out{false, false, 0.0, 0.0};
    count_lanes(sv, EdgeValues{high, low}, n, out.inside, out.nan_samples);
    return out;
}

// The exponent of the first-order curve at a stamp of `stamp` ns.
inline double first_order_exponent(double stamp, double t0, double tau) noexcept {
    return -(stamp / 1e9 - t0) / tau;
}

// The first stamp from which every exponent lies below exp_const::kLowest,
// where e^x is 0, into `from`; false when there is none. With tau > 0 the
// exponent falls as the stamp grows (every step rounds monotonically), so a
// bisection over all stamps finds it. A stamp beyond 2^52 ns sends the column
// through the plain conversion, which this follows.
inline bool settled_from(double t0, double tau, std::int64_t& from) noexcept {
    constexpr std::int64_t kLast = INT64_MAX;
    const auto settled = [=](std::int64_t s) {
        return first_order_exponent(static_cast<double>(s), t0, tau) < exp_const::kLowest;
    };
    if (!(tau > 0.0) || !settled(kLast)) {
        return false;
    }
    std::int64_t lo = INT64_MIN, hi = kLast;  // settled(hi); the first lies in [lo, hi]
    if (settled(lo)) {
        from = lo;
        return true;
    }
    while (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) > 1) {
        const std::int64_t mid = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(lo) +
            (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo)) / 2);
        (settled(mid) ? hi : lo) = mid;
    }
    from = hi;
    return true;
}

template <bool Plain>
BandPass first_order_pass(const std::int64_t* t, std::size_t n, double t0, double span,
                          double final_value, double tau, double tol, double* upper, double* lower,
                          const double* sv) noexcept {
    // A chunk of exponents at a time through the vector exp, then the
    // edges, and the samples inside counted while the chunk is in cache. A
    // chunk whose stamps all lie where e^x is 0 (a response settled long
    // before the capture ends) takes the edges of that 0 without the
    // exponents: the same bits.
    constexpr std::size_t chunk = 512;
    double e[chunk];
    BandPass out{false, false, 0.0, 0.0};
    std::uint64_t far = 0, nan = 0;
    std::int64_t from = 0;
    const bool settles = settled_from(t0, tau, from);
    const double settled = final_value + span * 0.0;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t len = n - start < chunk ? n - start : chunk;
        std::int64_t least = INT64_MAX;
        for (std::size_t j = 0; j < len; ++j) {
            const std::int64_t s = t[start + j];
            far |= static_cast<std::uint64_t>(s) >> 52;
            least = s < least ? s : least;
        }
        if (settles && least >= from) {
            for (std::size_t j = start; j < start + len; ++j) {
                upper[j] = settled + tol;
                lower[j] = settled - tol;
            }
            nan |= settled != settled ? 1u : 0u;
        } else {
            for (std::size_t j = 0; j < len; ++j) {
                const std::uint64_t bits = static_cast<std::uint64_t>(t[start + j]);
                const double stamp = Plain ? static_cast<double>(t[start + j])
                                           : small_to_double(bits & ((std::uint64_t{1} << 52) - 1));
                e[j] = first_order_exponent(stamp, t0, tau);
            }
            exp_values(e, e, len);
            for (std::size_t j = 0; j < len; ++j) {
                const double r = final_value + span * e[j];
                upper[start + j] = r + tol;
                lower[start + j] = r - tol;
                // An integer flag, which vectorises where a bool would not.
                nan |= r != r ? 1u : 0u;
            }
        }
        if (sv != nullptr) {
            count_chunk(sv + start, upper + start, lower + start, len, out.inside, out.nan_samples);
        }
    }
    out.far = far != 0;
    out.nan = nan != 0;
    return out;
}

// The edges of first_order_band(): r = final + span * exp(-(t s - t0) / tau)
// +/- tol, with the stamps converted exactly below 2^52 ns, or plainly; with
// `sv`, the samples inside counted.
BandPass first_order_edges(const std::int64_t* t, std::size_t n, double t0, double span,
                           double final_value, double tau, double tol, double* upper, double* lower,
                           const double* sv, bool plain) noexcept {
    return plain ? first_order_pass<true>(t, n, t0, span, final_value, tau, tol, upper, lower, sv)
                 : first_order_pass<false>(t, n, t0, span, final_value, tau, tol, upper, lower, sv);
}

template <bool Plain>
BandPass ramp_pass(const std::int64_t* t, std::size_t n, double v0, double slope, double tol,
                   double* upper, double* lower, const double* sv) noexcept {
    // The edges straight from the stamps, a chunk at a time; finite
    // parameters give finite edges, so there is no NaN to look for.
    constexpr std::size_t chunk = 1024;
    const std::int64_t t0 = t[0];
    BandPass out{false, false, 0.0, 0.0};
    std::uint64_t far = 0;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t len = n - start < chunk ? n - start : chunk;
        for (std::size_t j = start; j < start + len; ++j) {
            const std::uint64_t d =
                static_cast<std::uint64_t>(t[j]) - static_cast<std::uint64_t>(t0);
            far |= d >> 52;
            const double span = Plain ? static_cast<double>(t[j] - t0)
                                      : small_to_double(d & ((std::uint64_t{1} << 52) - 1));
            const double r = v0 + span / 1e9 * slope;
            upper[j] = r + tol;
            lower[j] = r - tol;
        }
        if (sv != nullptr) {
            count_chunk(sv + start, upper + start, lower + start, len, out.inside, out.nan_samples);
        }
    }
    out.far = far != 0;
    return out;
}

// The edges of ramp_band(): r = v0 + (t - t0) / 1 s * slope +/- tol, the
// stamps' distances converted exactly below 2^52 ns, or plainly; with `sv`,
// the samples inside counted.
BandPass ramp_edges(const std::int64_t* t, std::size_t n, double v0, double slope, double tol,
                    double* upper, double* lower, const double* sv, bool plain) noexcept {
    return plain ? ramp_pass<true>(t, n, v0, slope, tol, upper, lower, sv)
                 : ramp_pass<false>(t, n, v0, slope, tol, upper, lower, sv);
}

// Value at time x of the line through (x0, y0) and (x1, y1) of the given
// slope, x0 < x < x1, computed exactly as NumPy's `interp` does (including
// its retry from the right end when the left form gives NaN).
inline double along(double slope, double x, double x0, double y0, double x1, double y1) noexcept {
    double r = slope * (x - x0) + y0;
    if (r != r) {
        r = slope * (x - x1) + y1;
        if (r != r && y0 == y1) {
            r = y0;
        }
    }
    return r;
}

// The join's rows holding the signal's samples a[0, len) between two rows
// of the reference: the stamps, the edges on the lines u0 + su (x - x0) and
// l0 + sl (x - x0) (`Sloped`, finite: NumPy's retry never applies) or u0
// and l0; the samples counted inside, or kept (`Keep`); the NaN samples
// counted. Stamps are converted exactly through small_to_double() unless
// `Plain` (stamps outside [0, 2^52)).
template <bool Plain, bool Sloped, bool Keep>
void join_run(const std::int64_t* a, const double* sv, std::size_t len, double x0, double u0,
              double su, double l0, double sl, std::int64_t* out_t, double* upper, double* lower,
              double* kept, double& inside, double& nan) noexcept {
    // One loop over the rows, integer tallies: it vectorises, and runs
    // between close reference rows pay little to set it up.
    std::uint64_t in = 0, nn = 0;
    for (std::size_t q = 0; q < len; ++q) {
        const std::int64_t x = a[q];
        out_t[q] = x;
        double up = u0, lo = l0;
        if constexpr (Sloped) {
            const double xd =
                Plain ? static_cast<double>(x) : small_to_double(static_cast<std::uint64_t>(x));
            up = su * (xd - x0) + u0;
            lo = sl * (xd - x0) + l0;
        }
        upper[q] = up;
        lower[q] = lo;
        if (sv != nullptr) {
            const double v = sv[q];
            nn += v != v ? 1u : 0u;
            if constexpr (Keep) {
                kept[q] = v;
            } else {
                in += ((v >= lo) & (v <= up)) ? 1u : 0u;
            }
        }
    }
    inside += static_cast<double>(in);
    nan += static_cast<double>(nn);
}

template <bool Keep>
void join_run_as(bool sloped, bool plain, const std::int64_t* a, const double* sv, std::size_t len,
                 double x0, double u0, double su, double l0, double sl, std::int64_t* out_t,
                 double* upper, double* lower, double* kept, double& inside, double& nan) noexcept {
    if (!sloped) {
        join_run<true, false, Keep>(a, sv, len, x0, u0, su, l0, sl, out_t, upper, lower, kept,
                                    inside, nan);
    } else if (plain) {
        join_run<true, true, Keep>(a, sv, len, x0, u0, su, l0, sl, out_t, upper, lower, kept,
                                   inside, nan);
    } else {
        join_run<false, true, Keep>(a, sv, len, x0, u0, su, l0, sl, out_t, upper, lower, kept,
                                    inside, nan);
    }
}

// Carries the join's walk on to row `end` (or to the last row). The walk's
// state is held in locals meanwhile: the rows written could alias it.
void join_walk(JoinWalk& w, std::size_t end) noexcept {
    const std::int64_t* const a = w.a;
    const std::int64_t* const b = w.b;
    const double* const bv = w.bv;
    const double* const sv = w.sv;
    std::int64_t* const out_t = w.out_t;
    double* const upper = w.upper;
    double* const lower = w.lower;
    double* const ring = w.ring;
    const std::size_t n = w.n, m = w.m, ring_mask = w.ring_mask;
    const double tol = w.tol;
    const bool fill = w.fill, plain = w.plain;
    double x0 = w.x0, x1 = w.x1, u0 = w.u0, u1 = w.u1, l0 = w.l0, l1 = w.l1, su = w.su, sl = w.sl;
    std::size_t i = w.i, j = w.j, r = w.r;
    // Tallies: the vectorised runs' in doubles, the rows' one at a time in
    // integers, whose sums wait for no floating-point addition.
    double inside = 0.0, nan = 0.0;
    std::size_t row_inside = 0, row_nan = 0;
    // A reference about as dense as the signal leaves no runs to speak of:
    // one row at a time, in a single merge loop, as long as both axes last.
    const bool dense = m > n / 4;
    while (dense && i < n && j < m && r < end) {
        double s = kNaN;  // the signal's value on this row, with `sv`
        double up, lo;
        const std::int64_t x = a[i], y = b[j];
        if (x < y) {
            out_t[r] = x;
            up = kNaN;
            lo = kNaN;
            if (fill && j == 0) {
                up = bv[0] + tol;
                lo = bv[0] - tol;
            } else if (fill) {
                const double xd = static_cast<double>(x);
                up = along(su, xd, x0, u0, x1, u1);
                lo = along(sl, xd, x0, l0, x1, l1);
            }
            if (sv != nullptr) {
                s = sv[i];
                row_nan += static_cast<std::size_t>(s != s);
            }
            ++i;
        } else {
            if (sv != nullptr) {
                if (x == y) {
                    s = sv[i];
                    row_nan += static_cast<std::size_t>(s != s);
                } else if (i == 0) {
                    s = sv[0];
                } else {
                    // Between the signal's samples i - 1 and i, by time.
                    const double sx0 = static_cast<double>(a[i - 1]);
                    const double sx1 = static_cast<double>(x);
                    s = along((sv[i] - sv[i - 1]) / (sx1 - sx0), static_cast<double>(y), sx0,
                              sv[i - 1], sx1, sv[i]);
                }
            }
            i += x == y ? 1 : 0;
            up = bv[j] + tol;
            lo = bv[j] - tol;
            out_t[r] = y;
            ++j;
            if (fill && j < m) {
                x0 = static_cast<double>(y);
                x1 = static_cast<double>(b[j]);
                u0 = up;
                u1 = bv[j] + tol;
                l0 = lo;
                l1 = bv[j] - tol;
                su = (u1 - u0) / (x1 - x0);
                sl = (l1 - l0) / (x1 - x0);
            }
        }
        upper[r] = up;
        lower[r] = lo;
        if (ring != nullptr) {
            ring[r & ring_mask] = s;
        } else if (sv != nullptr) {
            row_inside += static_cast<std::size_t>((s >= lo) & (s <= up));
        }
        ++r;
    }
    while ((i < n || j < m) && r < end) {
        if (j == m || (i < n && a[i] < b[j])) {
            // The signal's rows up to the next reference row, at most to
            // `end` and, with a ring, to its end.
            std::size_t e = i + 1;
            // Whether the run ends at the reference row b[j], which then
            // follows at once (between close reference rows, that saves
            // the walk a comparison that is hard to predict).
            bool at_reference = j < m;
            if (dense && j < m) {
                // Runs of a row or two: one row at a time, as the merge goes.
                at_reference = false;
            } else if (j == m || (e < n && a[e] < b[j])) {
                std::size_t lim = r + (n - i) < end ? n : i + (end - r);
                if (ring != nullptr) {
                    const std::size_t room = ring_mask + 1 - (r & ring_mask);
                    lim = lim - i < room ? lim : i + room;
                }
                if (j == m) {
                    e = lim;
                } else {
                    const std::int64_t next = b[j];
                    while (e < lim && a[e] < next) {
                        ++e;
                    }
                    at_reference = e == n || a[e] >= next;
                }
            }
            const bool sloped = j > 0 && j < m;
            const std::size_t len = e - i;
            // On finite lines the edges need not NaN's retry: one loop that
            // vectorises, for runs long enough to pay for setting it up.
            if (len >= 8 && fill &&
                (!sloped ||
                 ((su - su == 0.0) & (sl - sl == 0.0) & (u0 - u0 == 0.0) & (l0 - l0 == 0.0)))) {
                double cu = u0, cl = l0;
                if (!sloped) {
                    // Before the first or after the last reference row: its value.
                    const double v = bv[j == 0 ? 0 : m - 1];
                    cu = v + tol;
                    cl = v - tol;
                }
                if (ring != nullptr) {
                    join_run_as<true>(sloped, plain, a + i, sv != nullptr ? sv + i : nullptr, len,
                                      x0, cu, su, cl, sl, out_t + r, upper + r, lower + r,
                                      ring + (r & ring_mask), inside, nan);
                } else {
                    join_run_as<false>(sloped, plain, a + i, sv != nullptr ? sv + i : nullptr, len,
                                       x0, cu, su, cl, sl, out_t + r, upper + r, lower + r, nullptr,
                                       inside, nan);
                }
                i = e;
                r += len;
            } else {
                for (; i < e; ++i, ++r) {
                    const std::int64_t x = a[i];
                    out_t[r] = x;
                    double up = kNaN, lo = kNaN;
                    if (fill && !sloped) {
                        const double v = bv[j == 0 ? 0 : m - 1];
                        up = v + tol;
                        lo = v - tol;
                    } else if (fill) {
                        const double xd = static_cast<double>(x);
                        up = along(su, xd, x0, u0, x1, u1);
                        lo = along(sl, xd, x0, l0, x1, l1);
                    }
                    upper[r] = up;
                    lower[r] = lo;
                    if (sv != nullptr) {
                        const double s = sv[i];
                        row_nan += static_cast<std::size_t>(s != s);
                        if (ring != nullptr) {
                            ring[r & ring_mask] = s;
                        } else {
                            row_inside += static_cast<std::size_t>((s >= lo) & (s <= up));
                        }
                    }
                }
            }
            if (!at_reference || r >= end) {
                continue;
            }
        }
        // A reference row, which may hold a signal sample too.
        const bool shared = i < n && a[i] == b[j];
        double s = kNaN;  // the signal's value on this row, with `sv`
        if (sv != nullptr) {
            if (shared) {
                s = sv[i];
                row_nan += static_cast<std::size_t>(s != s);
            } else if (i == 0 || i == n) {
                s = sv[i == 0 ? 0 : n - 1];
            } else {
                // Between the signal's samples i - 1 and i, by time.
                const double sx0 = static_cast<double>(a[i - 1]);
                const double sx1 = static_cast<double>(a[i]);
                s = along((sv[i] - sv[i - 1]) / (sx1 - sx0), static_cast<double>(b[j]), sx0,
                          sv[i - 1], sx1, sv[i]);
            }
        }
        i += shared ? 1 : 0;
        const double up = bv[j] + tol, lo = bv[j] - tol;
        out_t[r] = b[j];
        upper[r] = up;
        lower[r] = lo;
        ++j;
        if (fill && j < m) {
            x0 = static_cast<double>(b[j - 1]);
            x1 = static_cast<double>(b[j]);
            u0 = up;
            u1 = bv[j] + tol;
            l0 = lo;
            l1 = bv[j] - tol;
            su = (u1 - u0) / (x1 - x0);
            sl = (l1 - l0) / (x1 - x0);
        }
        if (ring != nullptr) {
            ring[r & ring_mask] = s;
        } else if (sv != nullptr) {
            row_inside += static_cast<std::size_t>((s >= lo) & (s <= up));
        }
        ++r;
    }
    w.x0 = x0, w.x1 = x1, w.u0 = u0, w.u1 = u1, w.l0 = l0, w.l1 = l1, w.su = su, w.sl = sl;
    w.i = i, w.j = j, w.r = r;
    w.inside += static_cast<std::size_t>(inside) + row_inside;
    w.nan_samples += static_cast<std::size_t>(nan) + row_nan;
}

#define ORVANE_KERNEL_INSTANTIATE(T)                                                          \
    template Matches match_regions<T>(const T*, std::size_t, T, T, Split, unsigned, unsigned, \
                                      std::uint8_t*);                                         \
    template Matches find_crossings<T>(const T*, std::size_t, T, bool, bool, std::uint8_t*);

ORVANE_KERNEL_INSTANTIATE(double)
ORVANE_KERNEL_INSTANTIATE(float)
ORVANE_KERNEL_INSTANTIATE(std::int64_t)

#undef ORVANE_KERNEL_INSTANTIATE

}  // namespace orvane::core::ORVANE_KERNEL_NS
