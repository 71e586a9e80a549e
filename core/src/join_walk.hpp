// The state of the reference join's walk, shared by the band's code and the
// instruction-set copies of its loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core {

// The join of a signal's and a reference's axes into the band's rows
// (join_band()), walked a stretch of rows at a time by join_walk(): with or
// without filling the rows between the reference's samples; with `sv`
// (n > 0 samples), the signal's value on every row (the signal interpolated
// by time at the reference's own rows, as count_inside() takes it), which
// the walk counts inside the band as written, or, with `ring`, keeps in that
// ring of ring_mask + 1 values for the rows to be counted later.
struct JoinWalk {
    const std::int64_t* a;
    std::size_t n;
    const std::int64_t* b;
    const double* bv;
    std::size_t m;
    double tol;
    std::int64_t* out_t;
    double* upper;
    double* lower;
    bool fill;
    const double* sv;
    double* ring = nullptr;
    std::size_t ring_mask = 0;
    bool plain = false;  // stamps outside small_to_double()'s range
    // The band's edges at the reference rows around the signal's rows to
    // come, and their slopes.
    double x0 = 0.0, x1 = 0.0, u0 = 0.0, u1 = 0.0, l0 = 0.0, l1 = 0.0, su = 0.0, sl = 0.0;
    std::size_t i = 0, j = 0, r = 0;  // next signal sample, reference sample, row
    std::size_t inside = 0, nan_samples = 0;
};

}  // namespace orvane::core
