#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

enum class ReadResult { Complete, EndedEarly, Failed };

// A dump file open for reading from its start. Its size is taken once, when
// it is opened: a file that grows meanwhile is read up to that size, and one
// that shrinks is caught by the read that comes short. Every failure is said
// in one line naming the file, so a loader that gets one only gives up.
class InputFile {
public:
    // Nothing, after that line, when the path is not a regular file that can
    // be opened and sized.
    static std::optional<InputFile> open(const char* path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    uint64_t size() const { return size_; }
    uint64_t remaining() const { return size_ - position_; }

    // The next n bytes, which must lie within remaining(): a loader checks
    // its counts against that first, so that it can say what is wrong.
    bool read(uint8_t* buffer, std::size_t n);

    // n bytes at offset, which must lie within size(); the position of
    // read() does not move.
    bool readAt(uint64_t offset, uint8_t* buffer, std::size_t n);

private:
    bool complete(ReadResult result) const;

    InputFile(int descriptor, const char* path, uint64_t size) : descriptor_(descriptor), path_(path), size_(size) {}

    int descriptor_;
    const char* path_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// Reads exactly n bytes, going on after partial and interrupted reads.
ReadResult readFully(int descriptor, uint8_t* buffer, std::size_t n);
