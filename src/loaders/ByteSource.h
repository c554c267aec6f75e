#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "loaders/InputFile.h"

// Where a reader of a large image finds the stretches of it that it needs:
// either all of it in memory, or the file itself, read a stretch at a time
// into one buffer, so that an image made of long separate tracks never has
// to sit in memory whole beside the samples built from it.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    virtual uint64_t size() const = 0;

    // n bytes at offset, which the caller has checked lie within size();
    // they stay valid until the next call. Null after one line naming the
    // file when it cannot be read.
    virtual const uint8_t* at(uint64_t offset, std::size_t n) = 0;

    // The same bytes copied to `to`; false after that line.
    virtual bool copy(uint64_t offset, uint8_t* to, std::size_t n) = 0;
};

class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint64_t size() const override { return bytes_.size(); }
    const uint8_t* at(uint64_t offset, std::size_t) override { return bytes_.data() + offset; }
    bool copy(uint64_t offset, uint8_t* to, std::size_t n) override
    {
        if (n != 0) std::memcpy(to, bytes_.data() + offset, n);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

class FileBytes : public ByteSource {
public:
    FileBytes(InputFile& file, const char* path) : file_(file), path_(path) {}

    uint64_t size() const override { return file_.size(); }
    const uint8_t* at(uint64_t offset, std::size_t n) override;
    bool copy(uint64_t offset, uint8_t* to, std::size_t n) override;

private:
    bool holds(uint64_t offset, std::size_t n) const { return offset >= start_ && offset - start_ + n <= filled_; }

    InputFile& file_;
    const char* path_;
    std::unique_ptr<uint8_t[]> buffer_;  // uninitialised beyond what the last read brought in
    std::size_t capacity_ = 0;
    uint64_t start_ = 0;      // the file offset of buffer_'s first byte
    std::size_t filled_ = 0;  // bytes read into buffer_
};
