// The kernel loops for the avx2 instruction set.
// Built with AVX2 enabled; called only where the processor has it.

#define ORVANE_KERNEL_NS avx2
#include "kernels.hpp"

#include <immintrin.h>

#include <cmath>

namespace orvane::core::avx2 {

// exp_detail::exp_fast() four values at a time, the same operations in the
// same order (no fused multiply-add, as in the scalar copy); values outside
// its range go to the C library one by one.
void exp_values(const double* x, double* out, std::size_t n) noexcept {
    using namespace exp_detail;
    const ExpTable& table = exp_table();
    const auto* tails = reinterpret_cast<const double*>(table.tail);
    const auto* bits = reinterpret_cast<const long long*>(table.bits);
    const __m256d inv_ln2n = _mm256_set1_pd(kInvLn2N);
    const __m256d shift = _mm256_set1_pd(kShift);
    const __m256d ln2hi = _mm256_set1_pd(kNegLn2HiN);
    const __m256d ln2lo = _mm256_set1_pd(kNegLn2LoN);
    const __m256d c2 = _mm256_set1_pd(kC2), c3 = _mm256_set1_pd(kC3);
    const __m256d c4 = _mm256_set1_pd(kC4), c5 = _mm256_set1_pd(kC5);
    const __m256i mask_k = _mm256_set1_epi64x(127);
    const __m256i mask_top = _mm256_set1_epi64x(0x7ff);
    // top - low < high - low, unsigned, as a signed comparison after the
    // shift by low: every biased exponent fits, so it cannot wrap.
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>(kLowTop) - 1);
    const __m256i high = _mm256_set1_epi64x(static_cast<long long>(kHighTop));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256i top =
            _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(v), 52), mask_top);
        const __m256i fast = _mm256_and_si256(_mm256_cmpgt_epi64(top, low),
                                              _mm256_cmpgt_epi64(high, top));
        const __m256d z = _mm256_mul_pd(inv_ln2n, v);
        __m256d kd = _mm256_add_pd(z, shift);
        const __m256i ki = _mm256_castpd_si256(kd);
        kd = _mm256_sub_pd(kd, shift);
        const __m256d r = _mm256_add_pd(_mm256_add_pd(v, _mm256_mul_pd(kd, ln2hi)),
                                        _mm256_mul_pd(kd, ln2lo));
        const __m256i k = _mm256_and_si256(ki, mask_k);
        const __m256i scale_top = _mm256_slli_epi64(ki, 45);
        const __m256d tail = _mm256_i64gather_pd(tails, k, 8);
        const __m256d scale = _mm256_castsi256_pd(
            _mm256_add_epi64(_mm256_i64gather_epi64(bits, k, 8), scale_top));
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d p23 = _mm256_mul_pd(r2, _mm256_add_pd(c2, _mm256_mul_pd(r, c3)));
        const __m256d p45 =
            _mm256_mul_pd(_mm256_mul_pd(r2, r2), _mm256_add_pd(c4, _mm256_mul_pd(r, c5)));
        const __m256d tmp = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(tail, r), p23), p45);
        const int fast_lanes = _mm256_movemask_pd(_mm256_castsi256_pd(fast));
        if (fast_lanes != 0xf) {
            // Read before the store: `out` may be `x`.
            double in[4];
            _mm256_storeu_pd(in, v);
            _mm256_storeu_pd(out + i, _mm256_add_pd(scale, _mm256_mul_pd(scale, tmp)));
            for (int lane = 0; lane < 4; ++lane) {
                if ((fast_lanes & (1 << lane)) == 0) {
                    out[i + lane] = std::exp(in[lane]);
                }
            }
        } else {
            _mm256_storeu_pd(out + i, _mm256_add_pd(scale, _mm256_mul_pd(scale, tmp)));
        }
    }
    for (; i < n; ++i) {
        out[i] = in_fast_range(x[i]) ? exp_fast(x[i], table) : std::exp(x[i]);
    }
}

}  // namespace orvane::core::avx2
