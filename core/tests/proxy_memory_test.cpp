#include "orvane/core/proxy_memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace proxy = orvane::core::proxy;

// AddressSanitizer replaces the allocator: glibc's arenas and trimming are
// not there to test.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ASAN 1
#endif
#endif

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t page_size() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The kernel's VmRSS of this process in bytes, from /proc/self/status.
std::size_t vm_rss() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

TEST(ResidentBytes, AgreesWithTheKernelsVmRss) {
    const std::size_t before = proxy::resident_bytes();
    const std::size_t kernel = vm_rss();
    const std::size_t after = proxy::resident_bytes();
    ASSERT_GT(kernel, 0u);
    // Reading the status file may itself take a few pages.
    const std::size_t slack = 16 * page_size();
    EXPECT_GE(kernel + slack, std::min(before, after));
    EXPECT_LE(kernel, std::max(before, after) + slack);
}

// The resident size, not the mapped one: pages count once touched, and no
// longer once unmapped.
TEST(ResidentBytes, CountsTouchedPagesOnly) {
    const std::size_t page = page_size();
    const std::size_t pages = 4096;
    const std::size_t start = proxy::resident_bytes();
    ASSERT_GT(start, 0u);
    void* mapped =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);

    const std::size_t untouched = proxy::resident_bytes();
    for (std::size_t i = 0; i < pages; ++i) {
        bytes[i * page] = 1;
    }
    const std::size_t touched = proxy::resident_bytes();
    munmap(mapped, pages * page);
    const std::size_t unmapped = proxy::resident_bytes();

    EXPECT_LT(untouched, start + pages / 16 * page);
    EXPECT_GE(touched, untouched + pages * 9 / 10 * page);
    EXPECT_LE(touched, untouched + pages * 11 / 10 * page);
    EXPECT_LT(unmapped, touched - pages * 9 / 10 * page);
}

// A scripted resident size: what it reads now, and what giving back leaves.
struct Script {
    static std::size_t resident;
    static std::size_t after_give_back;
    static int give_backs;
    static std::size_t read() { return resident; }
    static void give_back() {
        ++give_backs;
        resident = after_give_back;
    }
};
std::size_t Script::resident = 0;
std::size_t Script::after_give_back = 0;
int Script::give_backs = 0;

struct Look {
    std::size_t resident;
    std::size_t after;  // what giving back leaves, if it does
    bool gives_back;
    std::size_t least;  // afterwards
};

TEST(GiveBackWhenGrown, GivesBackOnlyAboveTheLeastPlusTheGrowth) {
    const std::size_t growth = 10;
    const Look looks[] = {
        {0, 0, false, SIZE_MAX},  // unreadable: nothing, not even a first look
        {100, 80, true, 80},      // the first look gives back and sets the least
        {90, 0, false, 80},       // within the growth, at its edge too
        {91, 85, true, 80},       // beyond it; the least only falls
        {200, 70, true, 70},      // a lower size after giving back is the new least
        {80, 0, false, 70},       // the growth counts from the new least
        {81, 0, true, 70},        // unreadable after giving back: the least stays
    };
    proxy::GiveBackWhenGrown memory(Script::read, Script::give_back);
    Script::give_backs = 0;
    int expected_give_backs = 0;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.resident);
        Script::resident = look.resident;
        Script::after_give_back = look.after;
        EXPECT_EQ(memory.look(growth), look.gives_back);
        expected_give_backs += look.gives_back ? 1 : 0;
        EXPECT_EQ(Script::give_backs, expected_give_backs);
        EXPECT_EQ(memory.least(), look.least);
    }
}

// Mallocs `bytes` in blocks below the allocator's mapping threshold, touches
// them, then frees all but the last: that one, taken from the heap's top,
// keeps the heap from shrinking there, so the freed pages stay resident until
// they are given back. Returns the block that stays.
void* grow_and_free(std::size_t bytes) {
    constexpr std::size_t kBlock = 16 * 1024;
    std::vector<void*> blocks(bytes / kBlock);
    for (void*& block : blocks) {
        block = std::malloc(kBlock);
        std::memset(block, 1, kBlock);
        // Keeps the compiler from leaving out the blocks it sees unused.
        asm volatile("" : : "r"(block) : "memory");
    }
    void* last = blocks.back();
    blocks.pop_back();
    for (void* block : blocks) {
        std::free(block);
    }
    return last;
}

TEST(GiveBackWhenGrown, GivesBackFreedMemoryOnceItGrewBeyondTheGrowth) {
#if defined(ORVANE_ASAN)
    GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose free pages this gives back";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "gives memory back with glibc's allocator only";
#else
    ASSERT_TRUE(proxy::can_give_back_memory());
    const std::size_t growth = 32 * kMiB;
    proxy::GiveBackWhenGrown memory;
    ASSERT_TRUE(memory.look(growth));
    const std::size_t least = memory.least();
    ASSERT_GT(least, 0u);
    ASSERT_LT(least, SIZE_MAX);

    void* within = grow_and_free(growth / 2);
    const std::size_t grown = proxy::resident_bytes();
    ASSERT_GT(grown, least + growth / 4) << "the freed blocks should still be resident";
    EXPECT_FALSE(memory.look(growth));
    EXPECT_GT(proxy::resident_bytes(), grown - growth / 8) << "nothing was to be given back";

    void* beyond = grow_and_free(2 * growth);
    ASSERT_GT(proxy::resident_bytes(), least + growth) << "the freed blocks should be resident";
    EXPECT_TRUE(memory.look(growth));
    EXPECT_LT(proxy::resident_bytes(), least + growth / 4) << "the freed blocks went back";
    EXPECT_LE(memory.least(), least + growth / 4);

    std::free(beyond);
    std::free(within);
#endif
}

}  // namespace
