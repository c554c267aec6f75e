#include "support/DskReadBack.h"

#include <cstring>
#include <string>

std::vector<DskTrack> readDsk(const std::vector<uint8_t>& file, unsigned& tracks, unsigned& sides)
{
    const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::vector<DskTrack> result;
    if (file.size() < 256 || std::memcmp(file.data(), signature.data(), signature.size()) != 0) return result;
    tracks = file[0x30];
    sides = file[0x31];
    std::size_t offset = 256;
    for (unsigned i = 0; i < tracks * sides; ++i) {
        const std::size_t size = std::size_t(file[0x34 + i]) * 256;
        DskTrack track;
        if (size != 0) {
            if (offset + size > file.size() || std::memcmp(&file[offset], "Track-Info\r\n", 12) != 0) return {};
            track.formatted = true;
            std::size_t data = offset + 256;
            for (unsigned s = 0; s < file[offset + 0x15]; ++s) {
                const uint8_t* info = &file[offset + 0x18 + 8 * s];
                DskSector sector{info[0], info[1], info[2], info[3], info[4], info[5], {}};
                const std::size_t length = info[6] | std::size_t(info[7]) << 8;
                sector.data.assign(file.begin() + data, file.begin() + data + length);
                data += length;
                track.sectors.push_back(sector);
            }
        }
        offset += size;
        result.push_back(track);
    }
    return result;
}
