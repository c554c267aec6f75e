#include "support/TrackLayout.h"

#include <algorithm>
#include <stdexcept>

#include "support/Random.h"

namespace {

constexpr uint8_t kGapByte = 0x4E;
constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kIndexMark = 0xFC;

void appendRun(std::vector<TrackByte>& out, uint8_t value, uint32_t count)
{
    out.insert(out.end(), count, TrackByte{value, false});
}

void appendSyncGroup(std::vector<TrackByte>& out, const TrackLayout& layout, uint8_t syncByte)
{
    appendRun(out, 0x00, layout.syncZeros);
    out.insert(out.end(), 3, TrackByte{syncByte, true});
}

// A field after A1 A1 A1: the mark, the content and its CRC, which covers
// the three sync bytes as well. The CRC is that of `recorded`, the content
// as it was written; `content` is what reads back now (a weak area reads
// otherwise, so its CRC fails).
void appendField(std::vector<TrackByte>& out, uint8_t mark, const std::vector<uint8_t>& content, bool badCrc,
                 const std::vector<uint8_t>& recorded)
{
    std::vector<uint8_t> covered = {0xA1, 0xA1, 0xA1, mark};
    covered.insert(covered.end(), recorded.begin(), recorded.end());
    uint16_t crc = referenceCrc16(covered);
    if (badCrc) crc ^= 0x0F0F;
    out.push_back({mark, false});
    for (uint8_t byte : content) out.push_back({byte, false});
    out.push_back({uint8_t(crc >> 8), false});
    out.push_back({uint8_t(crc & 0xFF), false});
}

std::vector<uint8_t> revolutionData(const SectorRecipe& recipe, unsigned revolution, uint64_t seed, size_t index)
{
    std::vector<uint8_t> data = recipe.data;
    for (const MisreadBit& misread : recipe.misreadBits) {
        if (misread.revolution == revolution && misread.bit / 8 < data.size())
            data[misread.bit / 8] ^= uint8_t(0x80 >> (misread.bit % 8));
    }
    if (recipe.weakLength == 0) return data;
    SplitMix64 random(mixSeed(seed, 0x7765616B, revolution, index));
    size_t end = std::min<size_t>(data.size(), size_t(recipe.weakOffset) + recipe.weakLength);
    for (size_t i = recipe.weakOffset; i < end; ++i) data[i] = uint8_t(random.next());
    return data;
}

}  // namespace

TrackLayout numberedLayout(uint8_t track, uint8_t side, uint64_t seed, unsigned count, uint8_t firstSector,
                           uint8_t sizeCode, uint32_t gap3, uint32_t trackLength)
{
    TrackLayout layout;
    layout.gap3 = gap3;
    layout.trackLength = trackLength;
    for (unsigned r = firstSector; r < firstSector + count; ++r) {
        SectorRecipe recipe;
        recipe.cylinder = track;
        recipe.head = side;
        recipe.sector = uint8_t(r);
        recipe.sizeCode = sizeCode;
        recipe.data = randomBytes(size_t(128) << sizeCode, mixSeed(seed, track, side, uint64_t(r)));
        layout.sectors.push_back(std::move(recipe));
    }
    return layout;
}


uint16_t referenceCrc16(const uint8_t* bytes, size_t length, uint16_t crc)
{
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            bool in = ((bytes[i] >> bit) & 1) != 0;
            bool top = (crc & 0x8000) != 0;
            crc = uint16_t(crc << 1);
            if (in != top) crc ^= 0x1021;
        }
    }
    return crc;
}

uint16_t referenceCrc16(const std::vector<uint8_t>& bytes, uint16_t crc)
{
    return referenceCrc16(bytes.data(), bytes.size(), crc);
}

std::vector<uint8_t> randomBytes(size_t count, uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<uint8_t> out(count);
    for (uint8_t& byte : out) byte = uint8_t(random.next() >> 56);
    return out;
}

std::vector<TrackByte> trackBytes(const TrackLayout& layout, unsigned revolution, uint64_t seed)
{
    if (revolution == 0) throw std::invalid_argument("revolutions are numbered from 1");
    std::vector<TrackByte> out;
    out.reserve(layout.trackLength);
    if (layout.indexMark) {
        appendRun(out, kGapByte, layout.gap4a);
        appendSyncGroup(out, layout, 0xC2);
        out.push_back({kIndexMark, false});
        appendRun(out, kGapByte, layout.gap1);
    }
    for (size_t index = 0; index < layout.sectors.size(); ++index) {
        const SectorRecipe& recipe = layout.sectors[index];
        if (!recipe.omitId) {
            appendSyncGroup(out, layout, 0xA1);
            if (revolution <= 64 && ((recipe.lostIdSyncRevolutions >> (revolution - 1)) & 1) != 0)
                for (std::size_t k = out.size() - 3; k < out.size(); ++k) out[k].sync = false;
            std::vector<uint8_t> id = {recipe.cylinder, recipe.head, recipe.sector, recipe.sizeCode};
            bool badCrc = recipe.badIdCrc;
            if (revolution <= 64) badCrc = badCrc || ((recipe.badIdCrcRevolutions >> (revolution - 1)) & 1) != 0;
            appendField(out, kIdMark, id, badCrc, id);
            appendRun(out, kGapByte, layout.gap2);
        }
        if (!recipe.omitData) {
            bool badCrc = recipe.badDataCrc;
            if (revolution <= 64) badCrc = badCrc || ((recipe.badDataCrcRevolutions >> (revolution - 1)) & 1) != 0;
            appendSyncGroup(out, layout, 0xA1);
            if (layout.syncZeros > 0) out[out.size() - 3 - layout.syncZeros].slip = recipe.dataSplice;
            appendField(out, recipe.dataMark, revolutionData(recipe, revolution, seed, index), badCrc, recipe.data);
        }
        appendRun(out, kGapByte, layout.gap3);
    }
    if (out.size() < layout.trackLength) appendRun(out, kGapByte, uint32_t(layout.trackLength - out.size()));
    if (!out.empty()) std::rotate(out.begin(), out.begin() + std::ptrdiff_t(layout.indexOffset % out.size()), out.end());
    return out;
}

TrackLayout layout16x256(uint8_t track, uint8_t side, uint64_t seed)
{
    return numberedLayout(track, side, seed, 16, 1, 1, 54, 6250);
}

TrackLayout layout9x512(uint8_t track, uint8_t side, uint64_t seed)
{
    return numberedLayout(track, side, seed, 9, 1, 2, 80, 6250);
}

TrackLayout layoutHd18x512(uint8_t track, uint8_t side, uint64_t seed)
{
    return numberedLayout(track, side, seed, 18, 1, 2, 84, 12500);
}

SectorRecipe* findSector(TrackLayout& layout, uint8_t r)
{
    for (SectorRecipe& recipe : layout.sectors)
        if (recipe.sector == r) return &recipe;
    return nullptr;
}

TrackLayout idFieldsLayout(uint8_t track, uint8_t side, uint32_t trackLength)
{
    TrackLayout layout;
    layout.indexMark = false;
    layout.gap4a = layout.gap1 = layout.gap2 = layout.gap3 = 0;
    layout.syncZeros = 0;
    layout.trackLength = trackLength;
    constexpr unsigned kIdBytes = 3 + 1 + 4 + 2;  // sync, mark, C H R N, CRC
    for (unsigned index = 0; index < trackLength / kIdBytes; ++index) {
        SectorRecipe sector;
        sector.cylinder = track;
        sector.head = side;
        sector.sector = uint8_t(index);
        sector.sizeCode = 2;
        sector.omitData = true;
        layout.sectors.push_back(sector);
    }
    return layout;
}
