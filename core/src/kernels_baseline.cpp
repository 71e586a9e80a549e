// The kernel loops for the baseline instruction set.
#define ORVANE_KERNEL_NS baseline
#include "kernels.hpp"

namespace orvane::core::baseline {

void exp_values(const double* x, double* out, std::size_t n) noexcept {
    const ExpTable& table = exp_table();
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = exp_detail::exp_one(x[i], table);
    }
}

}  // namespace orvane::core::baseline
