#include "loaders/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Messages.h"

namespace {

void sayCannotRead(const char* path) { printError(std::string("Image loader: Cannot read file ") + path); }

// Reads exactly n bytes through readSome(buffer, count, done), which reads
// up to count bytes once done have been read, going on after partial and
// interrupted reads.
template <typename ReadSome>
ReadResult readAll(uint8_t* buffer, std::size_t n, ReadSome readSome)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = readSome(buffer + done, n - done, done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadResult::Failed;
        if (got == 0) return ReadResult::EndedEarly;
        done += std::size_t(got);
    }
    return ReadResult::Complete;
}

}  // namespace

ReadResult readFully(int descriptor, uint8_t* buffer, std::size_t n)
{
    return readAll(buffer, n, [&](uint8_t* to, std::size_t count, std::size_t) { return ::read(descriptor, to, count); });
}

std::optional<InputFile> InputFile::open(const char* path)
{
    // Not blocking: a FIFO put in the file's place must not stall the run
    // before it is refused below.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        sayCannotRead(path);
        return std::nullopt;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(descriptor);
        sayCannotRead(path);
        return std::nullopt;
    }
    return InputFile(descriptor, path, uint64_t(status.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(other.path_), size_(other.size_), position_(other.position_)
{
    other.descriptor_ = -1;
}

InputFile::~InputFile()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool InputFile::read(uint8_t* buffer, std::size_t n)
{
    if (n > remaining()) return false;
    if (!complete(readFully(descriptor_, buffer, n))) return false;
    position_ += n;
    return true;
}

bool InputFile::readAt(uint64_t offset, uint8_t* buffer, std::size_t n)
{
    if (offset > size_ || n > size_ - offset) return false;
    return complete(readAll(buffer, n, [&](uint8_t* to, std::size_t count, std::size_t done) {
        return ::pread(descriptor_, to, count, off_t(offset + done));
    }));
}

// True when the read was complete; otherwise says why not.
bool InputFile::complete(ReadResult result) const
{
    switch (result) {
    case ReadResult::Complete: return true;
    case ReadResult::EndedEarly:
        printError(std::string("Image loader: File ") + path_ + " changed while it was read");
        return false;
    case ReadResult::Failed: sayCannotRead(path_); return false;
    }
    return false;
}
