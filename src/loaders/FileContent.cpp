#include "loaders/FileContent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readAll(int descriptor, uint8_t* buffer, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(descriptor, buffer, size);
        if (got <= 0) return false;
        buffer += got;
        size -= std::size_t(got);
    }
    return true;
}

}  // namespace

std::optional<FileContent> FileContent::open(const char* path)
{
    const int descriptor = ::open(path, O_RDONLY);
    if (descriptor < 0) return std::nullopt;
    FileContent content;
    bool complete = false;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_size >= 0) {
        const std::size_t size = std::size_t(status.st_size);
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;  // the whole file is read anyway: fault it in at once
#endif
        void* mapping = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, flags, descriptor, 0);
        if (mapping != MAP_FAILED) {
            content.mapping_ = mapping;
            content.size_ = size;
            complete = true;
        } else {
            content.copy_.resize(size);
            complete = readAll(descriptor, content.copy_.data(), size);
        }
    }
    ::close(descriptor);
    if (!complete) return std::nullopt;
    return content;
}

FileContent::FileContent(FileContent&& other) noexcept
    : mapping_(other.mapping_), size_(other.size_), copy_(std::move(other.copy_))
{
    other.mapping_ = nullptr;
    other.size_ = 0;
}

FileContent::~FileContent()
{
    if (mapping_ != nullptr) ::munmap(mapping_, size_);
}
