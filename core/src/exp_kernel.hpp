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

// e^x for 2^-54 <= |x| < 512 (outside, the caller takes the C library's):
// under 0.52 ulp of error without fused multiply-adds. Written out operation
// by operation, so that every copy of the loops rounds alike.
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

}  // namespace orvane::core::ORVANE_KERNEL_NS::exp_detail
