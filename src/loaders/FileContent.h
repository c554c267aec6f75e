#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The whole content of a file, for as long as the object lives. It is
// mapped read-only where the system allows, so that a large image costs no
// copy and no memory beyond the system's own cache; otherwise it is read in
// one piece.
class FileContent {
public:
    // Nothing when the file cannot be opened, sized or read.
    static std::optional<FileContent> open(const char* path);

    FileContent(FileContent&& other) noexcept;
    FileContent& operator=(FileContent&&) = delete;
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;
    ~FileContent();

    std::span<const uint8_t> bytes() const
    {
        return mapping_ != nullptr ? std::span(static_cast<const uint8_t*>(mapping_), size_) : std::span(copy_);
    }

private:
    FileContent() = default;

    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::vector<uint8_t> copy_;
};
