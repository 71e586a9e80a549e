// Block-wise scanning of samples with a branch-free test, shared by the
// kernels: each block is first counted in a loop that vectorises, and only
// blocks with hits are looked at one sample at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane::core::detail {

inline constexpr std::size_t kScanBlock = 1024;

struct ScanResult {
    std::size_t count;  // hits
    std::size_t first;  // first hit, or the end when none
};

// Evaluates test(i) for i in [begin, end). With a mask, writes 1 or 0 for
// every position and counts the hits; without one (nullptr), stops at the
// first hit.
template <class Test>
ScanResult scan_blocks(std::size_t begin, std::size_t end, std::uint8_t* mask, Test test) {
    ScanResult r{0, end};
    for (std::size_t b = begin; b < end; b += kScanBlock) {
        const std::size_t e = std::min(end, b + kScanBlock);
        std::size_t hits = 0;
        for (std::size_t i = b; i < e; ++i) {
            hits += static_cast<std::size_t>(test(i));
        }
        if (hits == 0) {
            if (mask != nullptr) {
                std::memset(mask + b, 0, e - b);
            }
            continue;
        }
        if (mask == nullptr) {
            for (std::size_t i = b; i < e; ++i) {
                if (test(i)) {
                    return {1, i};
                }
            }
        }
        if (r.count == 0) {
            r.first = b;  // refined below
            for (std::size_t i = b; i < e; ++i) {
                if (test(i)) {
                    r.first = i;
                    break;
                }
            }
        }
        r.count += hits;
        for (std::size_t i = b; i < e; ++i) {
            mask[i] = static_cast<std::uint8_t>(test(i));
        }
    }
    return r;
}

}  // namespace orvane::core::detail
