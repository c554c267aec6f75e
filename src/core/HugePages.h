#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Large buffers that a run fills once (a whole dump, the samples of many
// sides, an image being assembled) are placed on huge pages where the
// kernel offers them: touching fresh memory costs a page fault per 4 KiB
// otherwise, and on virtual machines a fault costs far more than the
// bytes it brings.

// Buffers of at least this size go onto huge pages.
inline constexpr std::size_t kHugePageThreshold = std::size_t(1) << 20;

// Uninitialised memory for size bytes; from std::malloc below the
// threshold, else aligned to a huge page and advised onto them. Null when
// memory is short. Freed with std::free either way.
void* allocateLarge(std::size_t size);

// An allocator that takes large blocks through allocateLarge().
template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* memory = allocateLarge(n * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, std::size_t) noexcept;

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

void freeLarge(void* memory) noexcept;

template <typename T>
void HugePageAllocator<T>::deallocate(T* p, std::size_t) noexcept
{
    freeLarge(p);
}

// The bytes of an image being built, which grow to a megabyte or more.
using ImageBytes = std::vector<uint8_t, HugePageAllocator<uint8_t>>;
