#include "loaders/ByteSource.h"

const uint8_t* FileBytes::at(uint64_t offset, std::size_t n)
{
    if (n > capacity_) {
        // Left uninitialised: the read fills what is used.
        buffer_.reset(new uint8_t[n]);
        capacity_ = n;
    }
    return file_.readAt(offset, buffer_.get(), n) ? buffer_.get() : nullptr;
}
