// The table of the core's own exp: 2^(k/128) for k = 0 .. 127 as a double
// rounded to nearest and its relative rounding error, each k's bits made
// ready for the exponent to be added in.
#pragma once

#include <cstdint>
#include <cstring>

namespace orvane::core {

struct ExpTable {
    std::uint64_t tail[128];  // bits of (2^(k/128) - h) / h
    std::uint64_t bits[128];  // bits of h, less k << 45
};

const ExpTable& exp_table() noexcept;

// e^x for 2^-54 <= |x| < 512 (outside, the caller takes the C library's):
// x = (n * 128 + k) ln2 / 128 + r with |r| <= ln2 / 256, and
// e^x = 2^n * 2^(k/128) * e^r with e^r by a polynomial of degree 5; under
// 0.52 ulp of error without fused multiply-adds. Written out operation by
// operation, so that every copy of the loops rounds alike.
namespace exp_detail {
inline constexpr double kInvLn2N = 0x1.71547652b82fep0 * 128;
inline constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8;
inline constexpr double kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
inline constexpr double kShift = 0x1.8p52;
inline constexpr double kC2 = 0x1.ffffffffffdbdp-2;
inline constexpr double kC3 = 0x1.555555555543cp-3;
inline constexpr double kC4 = 0x1.55555cf172b91p-5;
inline constexpr double kC5 = 0x1.1111167a4d017p-7;
// Biased exponents of 2^-54 and 512: the fast range of |x|.
inline constexpr std::uint64_t kLowTop = 0x3c9;
inline constexpr std::uint64_t kHighTop = 0x408;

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
}  // namespace exp_detail

}  // namespace orvane::core
