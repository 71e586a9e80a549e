// The table and constants of the core's own exp (its code is in
// exp_kernel.hpp, compiled into every instruction set's copy): 2^(k/128) for
// k = 0 .. 127 as a double rounded to nearest and its relative rounding error,
// each k's bits made ready for the exponent to be added in.
#pragma once

#include <cstdint>

namespace orvane::core {

struct ExpTable {
    std::uint64_t tail[128];  // bits of (2^(k/128) - h) / h
    std::uint64_t bits[128];  // bits of h, less k << 45
};

const ExpTable& exp_table() noexcept;

// x = (n * 128 + k) ln2 / 128 + r with |r| <= ln2 / 256, and
// e^x = 2^n * 2^(k/128) * e^r with e^r by a polynomial of degree 5.
namespace exp_const {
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
// Below kLowest e^x rounds to 0, above kHighest it overflows: x is taken
// into [kLowest, kHighest], where the exponent arithmetic stays in range.
inline constexpr double kLowest = -746.0;
inline constexpr double kHighest = 710.0;
// Outside the fast range the power 2^n is applied in two factors, so that
// the scale stays a normal number: 2^(n + 1022) and 2^-1022 for x < 0,
// 2^(n - 64) and 2^64 otherwise; the first is added to the exponent bits.
inline constexpr std::uint64_t kDownBits = std::uint64_t{1022} << 52;
inline constexpr std::uint64_t kUpBits = std::uint64_t{0} - (std::uint64_t{64} << 52);
inline constexpr double kDown = 0x1p-1022;
inline constexpr double kUp = 0x1p64;
}  // namespace exp_const

}  // namespace orvane::core
