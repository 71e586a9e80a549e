// The kernel loops for the avx2 instruction set.
// Built with AVX2 enabled; called only where the processor has it.

#define ORVANE_KERNEL_NS avx2
#include "kernels.hpp"

#include <cmath>

#if ORVANE_SLEEF
#include <immintrin.h>
#include <sleef.h>
#endif

namespace orvane::core::avx2 {

void exp_values(const double* x, double* out, std::size_t n) noexcept {
    std::size_t i = 0;
#if ORVANE_SLEEF
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(out + i, Sleef_expd4_u10avx2(_mm256_loadu_pd(x + i)));
    }
    if (i < n) {
        // The short tail through the same routine, so that a value's result
        // does not depend on where it falls.
        double in[4] = {0.0, 0.0, 0.0, 0.0}, res[4];
        for (std::size_t k = i; k < n; ++k) {
            in[k - i] = x[k];
        }
        _mm256_storeu_pd(res, Sleef_expd4_u10avx2(_mm256_loadu_pd(in)));
        for (std::size_t k = i; k < n; ++k) {
            out[k] = res[k - i];
        }
        i = n;
    }
#endif
    for (; i < n; ++i) {
        out[i] = std::exp(x[i]);
    }
}

}  // namespace orvane::core::avx2
