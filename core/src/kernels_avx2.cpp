// The kernel loops for the avx2 instruction set.
// Built with AVX2 enabled; called only where the processor has it.

#define ORVANE_KERNEL_NS avx2
#include "kernels.hpp"

#include <immintrin.h>

namespace orvane::core::avx2 {

// exp_detail::exp_one() four values at a time, the same operations in the
// same order (no fused multiply-add, as in the scalar copy): four values in
// the fast range take exp_fast()'s steps, four below the smallest subnormal
// result are 0, any other four take exp_wide()'s steps, lane by lane.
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
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256i one_bits = _mm256_castpd_si256(one);
    const __m256d lowest = _mm256_set1_pd(kLowest);
    const __m256d highest = _mm256_set1_pd(kHighest);
    const __m256d down_factor = _mm256_set1_pd(kDown);
    const __m256d up_factor = _mm256_set1_pd(kUp);
    const __m256i down_bits = _mm256_set1_epi64x(static_cast<long long>(kDownBits));
    const __m256i up_bits = _mm256_set1_epi64x(static_cast<long long>(kUpBits));
    const __m256i mask_k = _mm256_set1_epi64x(127);
    const __m256i mask_top = _mm256_set1_epi64x(0x7ff);
    // top - low < high - low, unsigned, as a signed comparison after the
    // shift by low: every biased exponent fits, so it cannot wrap.
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>(kLowTop) - 1);
    const __m256i high = _mm256_set1_epi64x(static_cast<long long>(kHighTop));
    // The steps both paths share: tmp, and the bits of the scale before any
    // factor is taken out of it.
    const auto reduce = [&](__m256d v, __m256d& tmp) {
        const __m256d z = _mm256_mul_pd(inv_ln2n, v);
        __m256d kd = _mm256_add_pd(z, shift);
        const __m256i ki = _mm256_castpd_si256(kd);
        kd = _mm256_sub_pd(kd, shift);
        const __m256d r =
            _mm256_add_pd(_mm256_add_pd(v, _mm256_mul_pd(kd, ln2hi)), _mm256_mul_pd(kd, ln2lo));
        const __m256i k = _mm256_and_si256(ki, mask_k);
        const __m256i top = _mm256_slli_epi64(ki, 45);
        const __m256d tail = _mm256_i64gather_pd(tails, k, 8);
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d p23 = _mm256_mul_pd(r2, _mm256_add_pd(c2, _mm256_mul_pd(r, c3)));
        const __m256d p45 =
            _mm256_mul_pd(_mm256_mul_pd(r2, r2), _mm256_add_pd(c4, _mm256_mul_pd(r, c5)));
        tmp = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(tail, r), p23), p45);
        return _mm256_add_epi64(_mm256_i64gather_epi64(bits, k, 8), top);
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256i v_bits = _mm256_castpd_si256(v);
        const __m256i v_top = _mm256_and_si256(_mm256_srli_epi64(v_bits, 52), mask_top);
        const __m256i fast =
            _mm256_and_si256(_mm256_cmpgt_epi64(v_top, low), _mm256_cmpgt_epi64(high, v_top));
        __m256d tmp;
        if (_mm256_movemask_pd(_mm256_castsi256_pd(fast)) == 0xf) {
            const __m256d scale = _mm256_castsi256_pd(reduce(v, tmp));
            _mm256_storeu_pd(out + i, _mm256_add_pd(scale, _mm256_mul_pd(scale, tmp)));
            continue;
        }
        if (_mm256_movemask_pd(_mm256_cmp_pd(v, lowest, _CMP_LT_OQ)) == 0xf) {
            _mm256_storeu_pd(out + i, _mm256_setzero_pd());
            continue;
        }
        // A NaN lane works on kLowest, and takes 1 + x at the end.
        const __m256d xc = _mm256_min_pd(_mm256_max_pd(v, lowest), highest);
        const __m256i down = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v_bits);
        const __m256d down_pd = _mm256_castsi256_pd(down);
        const __m256i scale_bits = reduce(xc, tmp);
        const __m256d scale = _mm256_castsi256_pd(
            _mm256_add_epi64(scale_bits, _mm256_blendv_epi8(up_bits, down_bits, down)));
        const __m256d scaled_tmp = _mm256_mul_pd(scale, tmp);
        const __m256d y = _mm256_add_pd(scale, scaled_tmp);
        __m256d lo = _mm256_add_pd(_mm256_sub_pd(scale, y), scaled_tmp);
        const __m256d hi = _mm256_add_pd(one, y);
        lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(one, hi), y), lo);
        const __m256d rounded = _mm256_castsi256_pd(
            _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(hi, lo)), one_bits));
        const __m256d tiny = _mm256_and_pd(down_pd, _mm256_cmp_pd(y, one, _CMP_LT_OQ));
        // The factor only where it gives a normal number: a subnormal
        // product, even in a lane left out, is slow.
        const __m256d normal = _mm256_mul_pd(_mm256_blendv_pd(y, one, tiny),
                                             _mm256_blendv_pd(up_factor, down_factor, down_pd));
        const __m256d result = _mm256_blendv_pd(normal, rounded, tiny);
        const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
        _mm256_storeu_pd(out + i, _mm256_blendv_pd(result, _mm256_add_pd(one, v), nan));
    }
    for (; i < n; ++i) {
        out[i] = exp_one(x[i], table);
    }
}

}  // namespace orvane::core::avx2
