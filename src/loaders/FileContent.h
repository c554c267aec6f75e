#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// Memory for a file's bytes or for samples built from them, left
// uninitialised: every byte is written over at once, and clearing a large
// buffer first would touch all its memory twice. A large one is advised
// onto huge pages, so that filling it takes a few page faults rather than
// one per 4 KiB. Null when memory is short.
std::shared_ptr<uint8_t[]> uninitialisedBytes(std::size_t size);

// The whole content of a file, read into memory of its own, so that another
// program cutting the file short meanwhile cannot pull the bytes away from
// under the parser. Track sides may refer into it: they share its buffer.
class FileContent {
public:
    // Nothing, after one line naming path, when the file cannot be read whole.
    static std::optional<FileContent> open(const char* path);

    std::span<const uint8_t> bytes() const { return std::span(data_.get(), size_); }

    // Keeps the bytes alive for as long as a track side refers into them.
    std::shared_ptr<const void> owner() const { return data_; }

private:
    FileContent(std::shared_ptr<uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

    std::shared_ptr<uint8_t[]> data_;
    std::size_t size_;
};
