#include "loaders/FileContent.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>

#include "core/Messages.h"
#include "loaders/InputFile.h"

namespace {

// The kernel's huge page; buffers of at least one are aligned to it.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

std::shared_ptr<uint8_t[]> uninitialisedBytes(std::size_t size)
{
    // A zero-sized buffer still gets a pointer of its own, so that data()
    // of an empty file is never null.
    if (size < kHugePage) {
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
        if (bytes == nullptr) return nullptr;
        return std::shared_ptr<uint8_t[]>(bytes, [](uint8_t* p) { std::free(p); });
    }
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    uint8_t* bytes = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
    if (bytes == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel offers no huge pages, nothing changes.
    ::madvise(bytes, rounded, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<uint8_t[]>(bytes, [](uint8_t* p) { std::free(p); });
}

std::optional<FileContent> FileContent::open(const char* path)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return std::nullopt;
    const std::size_t size = file->size();
    std::shared_ptr<uint8_t[]> data = uninitialisedBytes(size);
    if (!data) {
        printError(std::string("Image loader: Not enough memory to read file ") + path);
        return std::nullopt;
    }
    if (!file->read(data.get(), size)) return std::nullopt;
    return FileContent(std::move(data), size);
}
