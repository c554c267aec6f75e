#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "savers/UdiChecksum.h"

// A UDI image read back field by field, for the end-to-end tests.
struct UdiFile {
    struct Record {
        uint8_t type = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> bitmap;
    };
    std::vector<uint8_t> header;
    uint32_t sizeField = 0;
    uint8_t lastTrack = 0;
    uint8_t sides = 0;
    std::vector<Record> records;
    uint32_t checksum = 0;
};

inline uint32_t readLe32(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

// Walks the records by their length fields; every structural fault of the
// file (signature, size field, a record running past the end, a checksum
// that does not match the bytes) is a test failure.
inline UdiFile parseUdiFile(const std::vector<uint8_t>& file)
{
    UdiFile udi;
    if (file.size() < 20) {
        ADD_FAILURE() << "UDI file of only " << file.size() << " bytes";
        return udi;
    }
    udi.header.assign(file.begin(), file.begin() + 16);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "UDI!");
    udi.sizeField = readLe32(file, 4);
    EXPECT_EQ(udi.sizeField, file.size() - 4) << "size field";
    EXPECT_EQ(file[8], 0) << "version";
    udi.lastTrack = file[9];
    udi.sides = file[10];
    EXPECT_EQ(file[11], 0) << "reserved";
    EXPECT_EQ(readLe32(file, 12), 0u) << "extended header length";
    udi.checksum = readLe32(file, file.size() - 4);
    EXPECT_EQ(udi.checksum, udiChecksum(file.data(), file.size() - 4)) << "checksum";

    std::size_t at = 16;
    const std::size_t end = file.size() - 4;
    while (at < end) {
        if (end - at < 3) {
            ADD_FAILURE() << "truncated record header at " << at;
            break;
        }
        UdiFile::Record record;
        record.type = file[at];
        const std::size_t length = file[at + 1] | file[at + 2] << 8;
        const std::size_t size = 3 + length + (length + 7) / 8;
        if (end - at < size) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        record.bytes.assign(file.begin() + at + 3, file.begin() + at + 3 + length);
        record.bitmap.assign(file.begin() + at + 3 + length, file.begin() + at + size);
        udi.records.push_back(std::move(record));
        at += size;
    }
    return udi;
}
