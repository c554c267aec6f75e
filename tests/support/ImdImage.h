#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// IMD images built and read here on their own, byte by byte, so that the
// writer is checked against a reader and the reader against files that the
// program did not make.

struct ImdSector {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t number = 1;
    uint8_t type = 1;           // the record byte, 0 to 8
    std::vector<uint8_t> data;  // the whole sector, even when its record is one byte
};

struct ImdTrack {
    uint8_t mode = 5;
    uint8_t cylinder = 0;
    uint8_t head = 0;  // the physical head; the flag bits are the maps'
    uint8_t sizeCode = 1;
    bool cylinderMap = false;
    bool headMap = false;
    std::vector<ImdSector> sectors;
};

struct ImdImage {
    std::string header;  // the text before 0x1A
    std::vector<ImdTrack> tracks;
};

// The file of the image: every record compressed whose type says so (an
// even one), each map written when its flag is set.
std::vector<uint8_t> imdImageBytes(const ImdImage& image);

// Nothing when the file is not a well-formed image.
std::optional<ImdImage> readImdImage(const std::vector<uint8_t>& file);
