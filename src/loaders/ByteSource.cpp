#include "loaders/ByteSource.h"

#include <new>

#include "loaders/FileContent.h"

const uint8_t* FileBytes::at(uint64_t offset, std::size_t n)
{
    if (n > capacity_) {
        // Left uninitialised: the read fills what is used.
        buffer_.reset(new (std::nothrow) uint8_t[n]);
        if (!buffer_) {
            capacity_ = 0;
            sayNotEnoughMemory(path_);
            return nullptr;
        }
        capacity_ = n;
    }
    return file_.readAt(offset, buffer_.get(), n) ? buffer_.get() : nullptr;
}
