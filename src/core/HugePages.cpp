#include "core/HugePages.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

// The kernel's huge page; large buffers are aligned to it.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

void* allocateLarge(std::size_t size)
{
    // A zero-sized buffer still gets a pointer of its own.
    if (size < kHugePageThreshold) return std::malloc(size == 0 ? 1 : size);
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel offers no huge pages, nothing changes.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return memory;
}

void freeLarge(void* memory) noexcept { std::free(memory); }
