/*
 * Measures the process's resident memory and has glibc's allocator return free memory to the
 * system once that figure has grown. give_back_grown keeps one process-wide GiveBackWhenGrown,
 * whose look compares the current reading with the lowest one taken after a give-back. A reading
 * of 0 means unknown and ends the look before anything is released. Without glibc, the functions
 * that act on the allocator do nothing.
 */
#include "orvane/core/proxy_memory.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane::core::proxy {

#if defined(__GLIBC__)
bool can_give_back_memory() noexcept {
    return true;
}
void limit_arenas(int count) noexcept {
    mallopt(M_ARENA_MAX, count);
}
void give_back_memory() noexcept {
    malloc_trim(0);
}
#else
bool can_give_back_memory() noexcept {
    return false;
}
void limit_arenas(int) noexcept {}
void give_back_memory() noexcept {}
#endif

namespace {

// The number that starts at `*at` (skipping blanks first), and `*at` past it;
// false when there is none.
bool next_number(const char** at, const char* end, unsigned long long* value) {
    const char* p = *at;
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    if (p == end || *p < '0' || *p > '9') {
        return false;
    }
    unsigned long long n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<unsigned long long>(*p - '0');
    }
    *value = n;
    *at = p;
    return true;
}

}  // namespace

std::size_t resident_bytes() noexcept {
#if defined(__linux__)
    // "size resident shared text lib data dt", in pages.
    char text[128];
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const ssize_t length = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (length <= 0) {
        return 0;
    }
    const char* at = text;
    const char* end = text + length;
    unsigned long long total = 0;
    unsigned long long resident = 0;
    // The total is parsed just to step over it: "5000 1200" with pages of 4096 bytes gives 1200 *
    // 4096 = 4915200 bytes.
    if (!next_number(&at, end, &total) || !next_number(&at, end, &resident)) {
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(page);
#else
    return 0;
#endif
}

bool GiveBackWhenGrown::look(std::size_t growth) noexcept {
    std::size_t resident = resident_();
    // While least_ is SIZE_MAX there is no baseline, so a nonzero reading gives memory back
    // whatever the growth. With least_ 100 and growth 20, a reading of 120 returns false and 121
    // gives back; if 90 then remains, least_ falls to 90 and the next limit is 110.
    if (resident == 0 || (least_ != SIZE_MAX && resident <= least_ + growth)) {
        return false;
    }
    give_back_();
    resident = resident_();
    if (resident != 0 && resident < least_) {
        least_ = resident;
    }
    return true;
}

void give_back_grown(std::size_t growth) noexcept {
#if defined(__GLIBC__)
    // Constant-initialised: the first look takes no guard and no allocation.
    static GiveBackWhenGrown process;
    process.look(growth);
#else
    static_cast<void>(growth);
#endif
}

}  // namespace orvane::core::proxy
