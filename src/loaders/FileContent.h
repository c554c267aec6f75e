#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// The whole content of a file, read into memory of its own, so that another
// program cutting the file short meanwhile cannot pull the bytes away from
// under the parser.
class FileContent {
public:
    // Nothing, after one line naming path, when the file cannot be read whole.
    static std::optional<FileContent> open(const char* path);

    std::span<const uint8_t> bytes() const { return std::span(data_.get(), size_); }

private:
    FileContent(std::unique_ptr<uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_;
};
