#include "support/FmEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "support/Random.h"

namespace {

constexpr uint8_t kFiller = 0xFF;
constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kIndexMark = 0xFC;

void appendRun(std::vector<TrackByte>& out, uint8_t value, uint32_t count)
{
    out.insert(out.end(), count, TrackByte{value, false});
}

// The zeros a controller's clock locks onto, then the mark and its field;
// the CRC is that of `recorded`, from the mark on.
void appendField(std::vector<TrackByte>& out, const TrackLayout& layout, uint8_t mark,
                 const std::vector<uint8_t>& content, bool badCrc, const std::vector<uint8_t>& recorded)
{
    appendRun(out, 0x00, layout.syncZeros);
    uint16_t crc = referenceCrc16(recorded, referenceCrc16(&mark, 1));
    if (badCrc) crc ^= 0x0F0F;
    out.push_back({mark, true});
    for (uint8_t byte : content) out.push_back({byte, false});
    out.push_back({uint8_t(crc >> 8), false});
    out.push_back({uint8_t(crc & 0xFF), false});
}

bool onRevolution(uint64_t revolutions, unsigned revolution)
{
    return revolution <= 64 && ((revolutions >> (revolution - 1)) & 1) != 0;
}

std::vector<uint8_t> readBack(const SectorRecipe& recipe, unsigned revolution, uint64_t seed, size_t index)
{
    std::vector<uint8_t> data = recipe.data;
    if (recipe.weakLength == 0) return data;
    SplitMix64 random(mixSeed(seed, 0x666D7765, revolution, index));
    const size_t end = std::min<size_t>(data.size(), size_t(recipe.weakOffset) + recipe.weakLength);
    for (size_t i = recipe.weakOffset; i < end; ++i) data[i] = uint8_t(random.next());
    return data;
}

}  // namespace

std::vector<TrackByte> fmTrackBytes(const TrackLayout& layout, unsigned revolution, uint64_t seed)
{
    if (revolution == 0) throw std::invalid_argument("revolutions are numbered from 1");
    std::vector<TrackByte> out;
    if (layout.indexMark) {
        appendRun(out, kFiller, layout.gap4a);
        appendRun(out, 0x00, layout.syncZeros);
        out.push_back({kIndexMark, true});
    }
    appendRun(out, kFiller, layout.gap1);
    for (size_t index = 0; index < layout.sectors.size(); ++index) {
        const SectorRecipe& recipe = layout.sectors[index];
        if (!recipe.omitId) {
            const std::vector<uint8_t> id = {recipe.cylinder, recipe.head, recipe.sector, recipe.sizeCode};
            appendField(out, layout, kIdMark, id, recipe.badIdCrc || onRevolution(recipe.badIdCrcRevolutions, revolution),
                        id);
            appendRun(out, kFiller, layout.gap2);
        }
        if (!recipe.omitData) {
            const bool badCrc = recipe.badDataCrc || onRevolution(recipe.badDataCrcRevolutions, revolution);
            appendField(out, layout, recipe.dataMark, readBack(recipe, revolution, seed, index), badCrc, recipe.data);
        }
        appendRun(out, kFiller, layout.gap3);
    }
    if (out.size() < layout.trackLength) appendRun(out, kFiller, uint32_t(layout.trackLength - out.size()));
    if (!out.empty()) std::rotate(out.begin(), out.begin() + std::ptrdiff_t(layout.indexOffset % out.size()), out.end());
    return out;
}

std::vector<uint8_t> fmCells(const std::vector<TrackByte>& bytes)
{
    std::vector<uint8_t> cells;
    cells.reserve(bytes.size() * 16);
    for (const TrackByte& byte : bytes) {
        const uint8_t clock = !byte.sync ? 0xFF : byte.value == kIndexMark ? 0xD7 : 0xC7;
        for (int bit = 7; bit >= 0; --bit) {
            cells.push_back((clock >> bit) & 1);
            cells.push_back((byte.value >> bit) & 1);
        }
    }
    return cells;
}

FluxTrack synthesizeFmFlux(const TrackLayout& layout, const FluxOptions& options)
{
    std::vector<uint8_t> cells;
    std::vector<uint32_t> lengths;
    for (unsigned revolution = 1; revolution <= options.revolutions + 1; ++revolution) {
        const std::vector<uint8_t> more = fmCells(fmTrackBytes(layout, revolution, options.seed));
        if (revolution > options.revolutions) {
            cells.insert(cells.end(), more.begin(), more.begin() + std::min<size_t>(more.size(), options.tailCells));
        } else {
            lengths.push_back(uint32_t(more.size()));
            cells.insert(cells.end(), more.begin(), more.end());
        }
    }
    return cellsToFlux(cells, lengths, options);
}

TrackLayout fmLayout(uint8_t track, uint8_t side, uint64_t seed, unsigned count, uint8_t firstSector, uint8_t sizeCode,
                     uint32_t gap3)
{
    TrackLayout layout = numberedLayout(track, side, seed, count, firstSector, sizeCode, gap3, 3125);
    layout.indexMark = false;
    layout.gap1 = 16;
    layout.gap2 = 11;
    layout.syncZeros = 6;
    return layout;
}
