#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/FluxTrack.h"

// Memory for a file's bytes or for samples built from them, left
// uninitialised: every byte is written over at once, and clearing a large
// buffer first would touch all its memory twice. A large one is advised
// onto huge pages, so that filling it takes a few page faults rather than
// one per 4 KiB. Null when memory is short.
std::shared_ptr<uint8_t[]> uninitialisedBytes(std::size_t size);

// The line for a file whose bytes, or what is built from them, do not fit
// in memory; the file is then skipped.
void sayNotEnoughMemory(const char* path);

// Hands out the memory for many small files from a few large blocks, one
// after another. A directory of stream files would otherwise take a fresh
// allocation for each, touching new memory a 4 KiB page at a time, where a
// block is advised onto huge pages. A slice's end can be given back when
// its file shrank in place to what is kept of it, so that the next file
// reuses memory that is already there. Each slice shares its block, which
// lives on while anything refers into it.
class ByteArena {
public:
    struct Slice {
        std::shared_ptr<uint8_t[]> block;  // null when memory is short
        uint8_t* data = nullptr;
    };

    // size bytes, uninitialised.
    Slice take(std::size_t size);

    // Gives back the end of the slice taken last, past its first kept bytes.
    void keepOnly(std::size_t kept);

private:
    std::shared_ptr<uint8_t[]> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t lastStart_ = 0;
};

// The whole content of a file, read into memory of its own, so that another
// program cutting the file short meanwhile cannot pull the bytes away from
// under the parser. Track sides may refer into it: they share its buffer.
class FileContent {
public:
    // Nothing, after one line naming path, when the file cannot be read whole.
    static std::optional<FileContent> open(const char* path);

    // The same, in memory that arena hands out.
    static std::optional<FileContent> open(const char* path, ByteArena& arena);

    // A copy of bytes that are already in memory.
    static FileContent copyOf(std::span<const uint8_t> bytes);

    std::span<const uint8_t> bytes() const { return std::span(data_, size_); }

    // For a reader that rebuilds the content in place, writing what it keeps
    // over bytes it has already read.
    std::span<uint8_t> writableBytes() { return std::span(data_, size_); }

    // Keeps the bytes alive for as long as a track side refers into them.
    std::shared_ptr<const void> owner() const { return owner_; }

    // The bytes, kept alive by whatever holds the copy.
    SampleBytes shared() const { return SampleBytes(owner_, data_, size_); }

private:
    FileContent(std::shared_ptr<uint8_t[]> owner, uint8_t* data, std::size_t size)
        : owner_(std::move(owner)), data_(data), size_(size)
    {
    }

    std::shared_ptr<uint8_t[]> owner_;
    uint8_t* data_;
    std::size_t size_;
};
