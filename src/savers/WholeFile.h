#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class WriteResult {
    Written,
    CannotCreate,  // the file could not be opened for writing; nothing exists
    CannotWrite,   // a write, flush or close failed; a partial regular file was removed
};

// Creates (or truncates) the file and writes the bytes in one piece. After a
// failed write only a regular file that is still the one written is
// removed: a device such as /dev/full, or anything that has replaced the
// file in the meantime, stays as it is.
WriteResult writeWholeFile(const std::string& name, const uint8_t* data, std::size_t size);
