#include "loaders/FileContent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/HugePages.h"
#include "core/Messages.h"
#include "loaders/InputFile.h"

namespace {

// An arena's blocks: a few huge pages each, so that a small directory of
// captures costs little beyond its bytes, and a large one a block per
// 16 MiB.
constexpr std::size_t kArenaBlock = std::size_t(16) << 20;

// Slices start on a cache line.
constexpr std::size_t kSliceAlignment = 64;

std::size_t alignedUp(std::size_t size) { return (size + kSliceAlignment - 1) / kSliceAlignment * kSliceAlignment; }

// Reads the whole of path into data, which holds file.size() bytes.
bool readWhole(InputFile& file, uint8_t* data) { return file.read(data, file.size()); }

}  // namespace

void sayNotEnoughMemory(const char* path)
{
    printError(std::string("Image loader: Not enough memory to read file ") + path);
}

std::shared_ptr<uint8_t[]> uninitialisedBytes(std::size_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(allocateLarge(size));
    if (bytes == nullptr) return nullptr;
    return std::shared_ptr<uint8_t[]>(bytes, [](uint8_t* p) { freeLarge(p); });
}

ByteArena::Slice ByteArena::take(std::size_t size)
{
    if (size > capacity_ - used_) {
        const std::size_t capacity = std::max(kArenaBlock, alignedUp(size));
        std::shared_ptr<uint8_t[]> block = uninitialisedBytes(capacity);
        if (!block) return {};
        block_ = std::move(block);
        capacity_ = capacity;
        used_ = 0;
    }
    lastStart_ = used_;
    used_ += size;
    return {block_, block_.get() + lastStart_};
}

void ByteArena::keepOnly(std::size_t kept)
{
    used_ = std::min(capacity_, lastStart_ + alignedUp(std::min(kept, used_ - lastStart_)));
}

std::optional<FileContent> FileContent::open(const char* path)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return std::nullopt;
    const std::size_t size = file->size();
    std::shared_ptr<uint8_t[]> data = uninitialisedBytes(size);
    if (!data) {
        sayNotEnoughMemory(path);
        return std::nullopt;
    }
    if (!readWhole(*file, data.get())) return std::nullopt;
    uint8_t* const start = data.get();
    return FileContent(std::move(data), start, size);
}

std::optional<FileContent> FileContent::open(const char* path, ByteArena& arena)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return std::nullopt;
    const std::size_t size = file->size();
    // An empty file still gets a byte, so that its data is never null.
    ByteArena::Slice slice = arena.take(std::max<std::size_t>(size, 1));
    if (!slice.block) {
        sayNotEnoughMemory(path);
        return std::nullopt;
    }
    if (!readWhole(*file, slice.data)) {
        arena.keepOnly(0);
        return std::nullopt;
    }
    return FileContent(std::move(slice.block), slice.data, size);
}

FileContent FileContent::copyOf(std::span<const uint8_t> bytes)
{
    std::shared_ptr<uint8_t[]> data = uninitialisedBytes(bytes.size());
    if (!data) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    uint8_t* const start = data.get();
    return FileContent(std::move(data), start, bytes.size());
}
