#include "support/DiskSynth.h"

#include <algorithm>
#include <cstdio>

#include "support/FmEncoder.h"
#include "support/Random.h"

double formatCellTime(DiskFormat format)
{
    switch (format) {
    case DiskFormat::HdSectors18x512:
    case DiskFormat::HdSectors15x512:
    case DiskFormat::Fm8InchSectors26x128: return 1e-6;
    case DiskFormat::EdSectors36x512: return 0.5e-6;
    default: return 2e-6;
    }
}

namespace {

TrackLayout formatLayout(DiskFormat format, uint8_t track, uint8_t side, uint64_t seed)
{
    switch (format) {
    case DiskFormat::Sectors9x512: return layout9x512(track, side, seed);
    case DiskFormat::HdSectors18x512: return layoutHd18x512(track, side, seed);
    case DiskFormat::Sectors8x512: return numberedLayout(track, side, seed, 8, 1, 2, 84, 6250);
    case DiskFormat::Sectors10x512: return numberedLayout(track, side, seed, 10, 1, 2, 30, 6250);
    case DiskFormat::Sectors11x512: {
        // 11 sectors only fit a double-density track with short gaps.
        TrackLayout layout = numberedLayout(track, side, seed, 11, 1, 2, 20, 6250);
        layout.indexMark = false;
        layout.syncZeros = 3;
        layout.gap2 = 5;
        return layout;
    }
    case DiskFormat::CpcSystem9x512: return numberedLayout(track, side, seed, 9, 0x41, 2, 82, 6250);
    case DiskFormat::CpcData9x512: return numberedLayout(track, side, seed, 9, 0xC1, 2, 82, 6250);
    // A sixth of a second a turn at 1 us cells.
    case DiskFormat::HdSectors15x512: return numberedLayout(track, side, seed, 15, 1, 2, 84, 10416);
    case DiskFormat::EdSectors36x512: return numberedLayout(track, side, seed, 36, 1, 2, 80, 25000);
    case DiskFormat::FmSectors10x256: return fmLayout(track, side, seed, 10, 0, 1, 21);
    // A turn at 288 rpm: 3255 FM bytes at 4 us cells, 6510 MFM bytes at 2 us.
    case DiskFormat::FmSectors18x128: {
        TrackLayout layout = fmLayout(track, side, seed, 18, 1, 0, 17);
        layout.trackLength = 3255;
        return layout;
    }
    case DiskFormat::Sectors26x128At288: return numberedLayout(track, side, seed, 26, 1, 0, 40, 6510);
    // A turn at 360 rpm at 2 us FM cells.
    case DiskFormat::Fm8InchSectors26x128: {
        TrackLayout layout = fmLayout(track, side, seed, 26, 1, 0, 27);
        layout.trackLength = 5208;
        return layout;
    }
    case DiskFormat::Sectors16x256: break;
    }
    return layout16x256(track, side, seed);
}

void applyDefect(TrackLayout& layout, const SectorDefect& defect)
{
    SectorRecipe* recipe = findSector(layout, defect.sector);
    if (!recipe) return;
    switch (defect.kind) {
    case SectorDefect::BadData: recipe->badDataCrc = true; break;
    case SectorDefect::BadId: recipe->badIdCrc = true; break;
    case SectorDefect::Deleted: recipe->dataMark = 0xF8; break;
    case SectorDefect::WrongCylinder: recipe->cylinder = defect.cylinder; break;
    case SectorDefect::Weak:
        recipe->weakOffset = uint32_t(recipe->data.size() / 4);
        recipe->weakLength = 16;
        break;
    case SectorDefect::Missing:
        layout.sectors.erase(layout.sectors.begin() + (recipe - layout.sectors.data()));
        break;
    }
}

}  // namespace

bool diskTrackFm(const DiskRecipe& disk, uint8_t track)
{
    const bool fmFormat = disk.format == DiskFormat::FmSectors10x256 || disk.format == DiskFormat::FmSectors18x128 ||
                          disk.format == DiskFormat::Fm8InchSectors26x128;
    return fmFormat || (disk.fmTrack0 && track == 0);
}

TrackLayout diskTrackLayout(const DiskRecipe& disk, uint8_t track, uint8_t side)
{
    TrackLayout layout = disk.fmTrack0 && track == 0 ? fmLayout(track, side, disk.flux.seed, 16, 1, 0, 27)
                                                     : formatLayout(disk.format, track, side, disk.flux.seed);
    if (disk.weakPerRevolution && !layout.sectors.empty()) {
        size_t count = layout.sectors.size();
        for (unsigned k = 0; k < std::min(disk.flux.revolutions, 64u); ++k)
            layout.sectors[(track + side + k) % count].badDataCrcRevolutions |= uint64_t(1) << k;
    }
    for (const SectorDefect& defect : disk.defects)
        if (defect.track == track && defect.side == side) applyDefect(layout, defect);
    if (disk.rewrittenData)
        for (SectorRecipe& recipe : layout.sectors) recipe.dataSplice = 1;
    layout.indexOffset = disk.indexOffset;
    return layout;
}

KvtRecord diskTrackRecord(const DiskRecipe& disk, uint8_t track, uint8_t side)
{
    FluxOptions options = disk.flux;
    options.seed = mixSeed(disk.flux.seed, track, side);
    const TrackLayout layout = diskTrackLayout(disk, track, side);
    if (!diskTrackFm(disk, track)) return kvtRecordFromFlux(synthesizeFlux(layout, options), track, side);
    options.cellTime *= 2;
    return kvtRecordFromFlux(synthesizeFmFlux(layout, options), track, side);
}

namespace {

template <typename Visit>
void forEachTrackSide(const DiskRecipe& disk, Visit visit)
{
    for (unsigned track = 0; track < disk.tracks && track < 256; ++track)
        for (unsigned side = 0; side < disk.sides && side < 2; ++side)
            if (!(disk.singleSideTrack0 && track == 0 && side == 1)) visit(uint8_t(track), uint8_t(side));
}

}  // namespace

std::vector<KvtRecord> diskRecords(const DiskRecipe& disk)
{
    std::vector<KvtRecord> records;
    forEachTrackSide(disk, [&](uint8_t track, uint8_t side) { records.push_back(diskTrackRecord(disk, track, side)); });
    return records;
}

bool writeDiskFile(const std::string& path, const DiskRecipe& disk)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = true;
    forEachTrackSide(disk, [&](uint8_t track, uint8_t side) {
        if (!ok) return;
        std::vector<uint8_t> bytes = kvtRecordBytes(diskTrackRecord(disk, track, side));
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    return std::fclose(file) == 0 && ok;
}
