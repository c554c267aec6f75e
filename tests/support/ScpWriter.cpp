#include "support/ScpWriter.h"

#include <cmath>
#include <cstring>

#include "support/TempDir.h"

namespace {

constexpr std::size_t kTrackTableOffset = 16, kTrackEntries = 168;
constexpr std::size_t kFirstTrackOffset = kTrackTableOffset + 4 * kTrackEntries;
constexpr double kBaseTickRate = 40e6;

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The words of one revolution. Time runs on from the previous revolution,
// so a boundary falls where the record puts it; an interval that rounds to
// nothing joins the next one.
std::vector<uint16_t> revolutionWords(const std::vector<uint8_t>& samples, double tickScale, uint64_t& sampleTime,
                                      uint64_t& imageTime)
{
    std::vector<uint16_t> words;
    for (uint8_t sample : samples) {
        sampleTime += sample;
        const uint64_t end = uint64_t(std::llround(double(sampleTime) * tickScale));
        if (end == imageTime) continue;
        uint64_t interval = end - imageTime;
        imageTime = end;
        for (; interval > 0xFFFF; interval -= 0x10000) words.push_back(0);
        words.push_back(uint16_t(interval));
    }
    return words;
}

}  // namespace

std::vector<uint8_t> scpBytes(const ScpImageWords& image)
{
    std::vector<uint8_t> bytes(kFirstTrackOffset);
    std::memcpy(bytes.data(), "SCP", 3);
    bytes[3] = 0x25;  // version 2.5
    bytes[4] = 0x80;  // "other" disk type
    if (!image.tracks.empty()) {
        bytes[5] = uint8_t(image.tracks.front().revolutions.size());
        bytes[6] = image.tracks.front().entry;
        bytes[7] = image.tracks.back().entry;
    }
    bytes[8] = 0x01;  // revolutions start at the index
    bytes[10] = image.heads;
    bytes[11] = image.resolution;
    for (const ScpTrackWords& track : image.tracks) {
        const std::size_t offset = bytes.size();
        putLe32(bytes, kTrackTableOffset + 4 * track.entry, uint32_t(offset));
        const std::size_t revolutions = track.revolutions.size();
        bytes.resize(offset + 4 + 12 * revolutions);
        std::memcpy(bytes.data() + offset, "TRK", 3);
        bytes[offset + 3] = track.entry;
        uint32_t dataOffset = uint32_t(4 + 12 * revolutions);
        for (std::size_t r = 0; r < revolutions; ++r) {
            const std::vector<uint16_t>& words = track.revolutions[r];
            uint32_t duration = 0;
            for (uint16_t word : words) duration += word == 0 ? 0x10000 : word;
            putLe32(bytes, offset + 4 + 12 * r, duration);
            putLe32(bytes, offset + 8 + 12 * r, uint32_t(words.size()));
            putLe32(bytes, offset + 12 + 12 * r, dataOffset);
            dataOffset += uint32_t(2 * words.size());
        }
        for (const auto& words : track.revolutions)
            for (uint16_t word : words) {
                bytes.push_back(uint8_t(word >> 8));
                bytes.push_back(uint8_t(word));
            }
    }
    return bytes;
}

std::vector<uint8_t> scpImageBytes(const std::vector<KvtRecord>& sides, uint8_t resolution)
{
    ScpImageWords image{.heads = 0, .resolution = resolution, .tracks = {}};
    const double imageRate = kBaseTickRate / (resolution + 1);
    for (const KvtRecord& side : sides) {
        ScpTrackWords track{.entry = uint8_t(2 * side.track + side.side), .revolutions = {}};
        uint64_t sampleTime = 0, imageTime = 0;
        for (const auto& samples : side.revolutions)
            track.revolutions.push_back(revolutionWords(samples, imageRate / side.sampleRate, sampleTime, imageTime));
        image.tracks.push_back(std::move(track));
    }
    return scpBytes(image);
}

void writeScpDisk(const std::string& path, const DiskRecipe& disk)
{
    writeFileBytes(path, scpImageBytes(diskRecords(disk)));
}
