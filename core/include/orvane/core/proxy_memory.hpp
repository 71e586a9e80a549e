// The messaging proxy's memory: how many arenas the allocator keeps, giving
// its free pages back to the system, and the proxy's resident size.
//
// The forwarder's thread allocates what libzmq's threads free and the other
// way round: with an arena for each thread the allocator keeps what a burst
// took, and free pages stay resident until they are given back. Only glibc's
// allocator is steered; elsewhere these do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core::proxy {

// Whether the allocator's free pages can be given back on this platform.
bool can_give_back_memory() noexcept;

// Lets the allocator keep at most `count` arenas; to be set before other
// threads allocate.
void limit_arenas(int count) noexcept;

// Gives the allocator's free pages back to the system.
void give_back_memory() noexcept;

// The resident size of this process in bytes, or 0 when unknown. Reads it
// without allocating, so that a look does not itself hold memory.
std::size_t resident_bytes() noexcept;

// Gives the free pages back while the resident size is more than a growth
// above the least it has had just after giving them back: the first look
// always gives back, and sets that least. The resident size and the giving
// back are the process's own unless others are given.
class GiveBackWhenGrown {
public:
    using ResidentFn = std::size_t (*)();
    using GiveBackFn = void (*)();

    constexpr explicit GiveBackWhenGrown(ResidentFn resident = resident_bytes,
                                         GiveBackFn give_back = give_back_memory)
        : resident_(resident), give_back_(give_back) {}

    // One look; returns whether it gave the free pages back, which it does
    // while the resident size is more than `growth` bytes above the least. A
    // resident size that cannot be read gives nothing back.
    bool look(std::size_t growth) noexcept;

    // The least resident size just after giving back, SIZE_MAX before any.
    std::size_t least() const noexcept { return least_; }

private:
    ResidentFn resident_;
    GiveBackFn give_back_;
    std::size_t least_ = SIZE_MAX;
};

// One look of the process's own instance: one least for the whole process.
// Calls must not overlap.
void give_back_grown(std::size_t growth) noexcept;

}  // namespace orvane::core::proxy
