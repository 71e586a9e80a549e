#include "exp_table.hpp"

#include <cmath>
#include <cstring>

namespace orvane::core {

namespace {

std::uint64_t bits_of(double x) noexcept {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

}  // namespace

const ExpTable& exp_table() noexcept {
    // Long double carries 11 bits beyond double: h is 2^(k/128) rounded to
    // nearest, and the tail's error is far below what the result keeps.
    static const ExpTable table = [] {
        ExpTable t{};
        for (std::uint64_t k = 0; k < 128; ++k) {
            const long double v = std::exp2l(static_cast<long double>(k) / 128.0L);
            const double h = static_cast<double>(v);
            const double tail = static_cast<double>((v - static_cast<long double>(h)) /
                                                    static_cast<long double>(h));
            t.tail[k] = bits_of(tail);
            t.bits[k] = bits_of(h) - (k << 45);
        }
        return t;
    }();
    return table;
}

}  // namespace orvane::core
