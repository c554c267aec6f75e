#include "loaders/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "loaders/FileContent.h"

namespace {

// A short stretch (a record's or a track's header) is read with what
// follows it up to this much, so that the next short one, which mostly
// lies close behind, costs no read of its own.
constexpr std::size_t kReadAhead = 4096;

}  // namespace

const uint8_t* FileBytes::at(uint64_t offset, std::size_t n)
{
    if (holds(offset, n)) return buffer_.get() + (offset - start_);
    const std::size_t wanted = std::size_t(std::max<uint64_t>(n, std::min<uint64_t>(kReadAhead, size() - offset)));
    filled_ = 0;  // until the read succeeds
    if (wanted > capacity_) {
        // Left uninitialised: the read fills what is used.
        buffer_.reset(new (std::nothrow) uint8_t[wanted]);
        capacity_ = buffer_ ? wanted : 0;
        if (!buffer_) {
            sayNotEnoughMemory(path_);
            return nullptr;
        }
    }
    if (!file_.readAt(offset, buffer_.get(), wanted)) return nullptr;
    start_ = offset;
    filled_ = wanted;
    return buffer_.get();
}

bool FileBytes::copy(uint64_t offset, uint8_t* to, std::size_t n)
{
    if (!holds(offset, n)) return file_.readAt(offset, to, n);
    if (n != 0) std::memcpy(to, buffer_.get() + (offset - start_), n);
    return true;
}
