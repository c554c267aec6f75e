#include "support/ImdImage.h"

namespace {

bool compressedType(uint8_t type) { return type != 0 && type % 2 == 0; }

}  // namespace

std::vector<uint8_t> imdImageBytes(const ImdImage& image)
{
    std::vector<uint8_t> bytes(image.header.begin(), image.header.end());
    bytes.push_back(0x1A);
    for (const ImdTrack& track : image.tracks) {
        bytes.push_back(track.mode);
        bytes.push_back(track.cylinder);
        bytes.push_back(uint8_t(track.head | (track.cylinderMap ? 0x80 : 0) | (track.headMap ? 0x40 : 0)));
        bytes.push_back(uint8_t(track.sectors.size()));
        bytes.push_back(track.sizeCode);
        for (const ImdSector& s : track.sectors) bytes.push_back(s.number);
        if (track.cylinderMap)
            for (const ImdSector& s : track.sectors) bytes.push_back(s.cylinder);
        if (track.headMap)
            for (const ImdSector& s : track.sectors) bytes.push_back(s.head);
        for (const ImdSector& s : track.sectors) {
            bytes.push_back(s.type);
            if (s.type == 0) continue;
            if (compressedType(s.type)) {
                bytes.push_back(s.data.at(0));
            } else {
                bytes.insert(bytes.end(), s.data.begin(), s.data.end());
            }
        }
    }
    return bytes;
}

std::optional<ImdImage> readImdImage(const std::vector<uint8_t>& file)
{
    ImdImage image;
    std::size_t at = 0;
    while (at < file.size() && file[at] != 0x1A) image.header.push_back(char(file[at++]));
    if (at == file.size() || image.header.rfind("IMD ", 0) != 0) return std::nullopt;
    ++at;
    const auto has = [&](std::size_t n) { return file.size() - at >= n; };
    while (at < file.size()) {
        if (!has(5)) return std::nullopt;
        ImdTrack track;
        track.mode = file[at];
        track.cylinder = file[at + 1];
        track.head = file[at + 2] & 1;
        track.cylinderMap = (file[at + 2] & 0x80) != 0;
        track.headMap = (file[at + 2] & 0x40) != 0;
        const unsigned count = file[at + 3];
        track.sizeCode = file[at + 4];
        at += 5;
        if (track.mode > 5 || track.sizeCode > 6 || (file[at - 3] & 0x3E) != 0) return std::nullopt;
        const std::size_t maps = count * (1u + track.cylinderMap + track.headMap);
        if (!has(maps)) return std::nullopt;
        for (unsigned i = 0; i < count; ++i) {
            ImdSector s;
            s.number = file[at + i];
            s.cylinder = track.cylinderMap ? file[at + count + i] : track.cylinder;
            s.head = track.headMap ? file[at + count * (1u + track.cylinderMap) + i] : track.head;
            track.sectors.push_back(s);
        }
        at += maps;
        const std::size_t size = std::size_t(128) << track.sizeCode;
        for (ImdSector& s : track.sectors) {
            if (!has(1)) return std::nullopt;
            s.type = file[at++];
            if (s.type > 8) return std::nullopt;
            if (s.type == 0) continue;
            const std::size_t stored = compressedType(s.type) ? 1 : size;
            if (!has(stored)) return std::nullopt;
            s.data = compressedType(s.type) ? std::vector<uint8_t>(size, file[at])
                                            : std::vector<uint8_t>(file.begin() + long(at), file.begin() + long(at + size));
            at += stored;
        }
        image.tracks.push_back(std::move(track));
    }
    return image;
}
