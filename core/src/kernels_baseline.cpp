// The kernel loops for the baseline instruction set.
#define ORVANE_KERNEL_NS baseline
#include "kernels.hpp"

#include <cmath>

#if ORVANE_SLEEF && defined(__SSE2__)
#include <emmintrin.h>
#include <sleef.h>
#endif

namespace orvane::core::baseline {

void exp_values(const double* x, double* out, std::size_t n) noexcept {
    std::size_t i = 0;
#if ORVANE_SLEEF && defined(__SSE2__)
    for (; i + 2 <= n; i += 2) {
        _mm_storeu_pd(out + i, Sleef_expd2_u10sse2(_mm_loadu_pd(x + i)));
    }
    if (i < n) {
        // The last value through the same routine as the others.
        double in[2] = {x[i], 0.0}, res[2];
        _mm_storeu_pd(res, Sleef_expd2_u10sse2(_mm_loadu_pd(in)));
        out[i] = res[0];
        ++i;
    }
#endif
    for (; i < n; ++i) {
        out[i] = std::exp(x[i]);
    }
}

}  // namespace orvane::core::baseline
