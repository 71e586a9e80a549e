// The core's own exp, included by kernels.hpp into the namespace of one
// instruction set's copy: its inline functions are compiled with that set's
// instructions, so they must not be shared with another copy at link time.
#ifndef ORVANE_KERNEL_NS
#error "define ORVANE_KERNEL_NS before including exp_kernel.hpp"
#endif

#include <cstdint>
#include <cstring>

#include "exp_table.hpp"

namespace orvane::core::ORVANE_KERNEL_NS::exp_detail {

using namespace exp_const;

inline std::uint64_t bits_of(double x) noexcept {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double double_of(std::uint64_t u) noexcept {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline bool in_fast_range(double x) noexcept {
    const std::uint64_t top = (bits_of(x) >> 52) & 0x7ff;
    return top - kLowTop < kHighTop - kLowTop;
}

// e^x for 2^-54 <= |x| < 512 (outside, exp_wide()): under 0.52 ulp of
// error without fused multiply-adds. Written out operation by operation, so
// that every copy of the loops rounds alike.
inline double exp_fast(double x, const ExpTable& table) noexcept {
    const double z = kInvLn2N * x;
    double kd = z + kShift;
    const std::uint64_t ki = bits_of(kd);
    kd -= kShift;
    const double r = x + kd * kNegLn2HiN + kd * kNegLn2LoN;
    const std::uint64_t k = ki & 127;
    const std::uint64_t top = ki << 45;
    const double tail = double_of(table.tail[k]);
    const double scale = double_of(table.bits[k] + top);
    const double r2 = r * r;
    const double tmp = tail + r + r2 * (kC2 + r * kC3) + r2 * r2 * (kC4 + r * kC5);
    return scale + scale * tmp;
}

// e^x for any x, the bits of exp_fast() in its range: the same steps with
// the power of two in two factors (kDown, kUp), each exact while the result
// is a normal number. A result below the smallest normal is rounded once, to
// its own precision: 1 + y rounds y to a multiple of 2^-52, which the factor
// 2^-1022 takes exactly to the grid of the subnormal numbers. 0 below
// the smallest subnormal, infinity above the largest double, the NaN itself
// (quietened) for a NaN. The vector copies take these steps lane by lane in
// this order.
inline double exp_wide(double x, const ExpTable& table) noexcept {
    if (x != x) {
        return 1.0 + x;
    }
    if (x < kLowest) {
        return 0.0;  // what the steps below give as well
    }
    const double xc = x > kHighest ? kHighest : x;
    const bool down = (bits_of(x) >> 63) != 0;
    const double z = kInvLn2N * xc;
    double kd = z + kShift;
    const std::uint64_t ki = bits_of(kd);
    kd -= kShift;
    const double r = xc + kd * kNegLn2HiN + kd * kNegLn2LoN;
    const std::uint64_t k = ki & 127;
    const std::uint64_t top = ki << 45;
    const double tail = double_of(table.tail[k]);
    const double scale = double_of(table.bits[k] + top + (down ? kDownBits : kUpBits));
    const double r2 = r * r;
    const double tmp = tail + r + r2 * (kC2 + r * kC3) + r2 * r2 * (kC4 + r * kC5);
    const double y = scale + scale * tmp;
    if (down && y < 1.0) {
        // The rounding error of y, then y + 1 rounded once with it: the bits
        // of 1 + m 2^-52 less those of 1 are m, the bits of m 2^-1074 (and
        // at m = 2^52 those of 2^-1022). Integer steps, since arithmetic with
        // subnormal results is slow on many processors.
        double lo = scale - y + scale * tmp;
        const double hi = 1.0 + y;
        lo = 1.0 - hi + y + lo;
        return double_of(bits_of(hi + lo) - bits_of(1.0));
    }
    return y * (down ? kDown : kUp);
}

// e^x by the fast steps where they hold.
inline double exp_one(double x, const ExpTable& table) noexcept {
    return in_fast_range(x) ? exp_fast(x, table) : exp_wide(x, table);
}

}  // namespace orvane::core::ORVANE_KERNEL_NS::exp_detail
