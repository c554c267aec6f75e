#include "core/KnownFormats.h"

#include <array>
#include <cmath>

namespace {

constexpr TrackEncoding kMfm = TrackEncoding::IbmMfm;
constexpr TrackEncoding kFm = TrackEncoding::IbmFm;
constexpr TrackEncoding kAmiga = TrackEncoding::Amiga;

// Rows sharing a geometry are named together; the first one's image is
// written, so the one that holds most of what such disks carry comes first.
constexpr std::array kFormats{
    //          name                  encoding cyl hd sec bytes first kbit/s rpm image
    KnownFormat{"Spectrum +3", kMfm, 40, 1, 9, 512, 1, 250, 300, "dsk"},
    KnownFormat{"PC 180K", kMfm, 40, 1, 9, 512, 1, 250, 300, "img"},
    KnownFormat{"PC 160K", kMfm, 40, 1, 8, 512, 1, 250, 300, "img"},
    KnownFormat{"PC 320K", kMfm, 40, 2, 8, 512, 1, 250, 300, "img"},
    KnownFormat{"PC 360K", kMfm, 40, 2, 9, 512, 1, 250, 300, "img"},
    KnownFormat{"PC 720K", kMfm, 80, 2, 9, 512, 1, 250, 300, "img"},
    KnownFormat{"PC 1.2M", kMfm, 80, 2, 15, 512, 1, 500, 360, "img"},
    KnownFormat{"PC 1.44M", kMfm, 80, 2, 18, 512, 1, 500, 300, "img"},
    KnownFormat{"PC 2.88M", kMfm, 80, 2, 36, 512, 1, 1000, 300, "img"},
    KnownFormat{"Atari ST 360K", kMfm, 80, 1, 9, 512, 1, 250, 300, "img"},
    KnownFormat{"Atari ST 400K", kMfm, 80, 1, 10, 512, 1, 250, 300, "img"},
    KnownFormat{"Atari ST 440K", kMfm, 80, 1, 11, 512, 1, 250, 300, "img"},
    KnownFormat{"Atari ST 720K", kMfm, 80, 2, 9, 512, 1, 250, 300, "img"},
    KnownFormat{"MGT +D/SAM", kMfm, 80, 2, 10, 512, 1, 250, 300, "img"},
    KnownFormat{"Atari ST 800K", kMfm, 80, 2, 10, 512, 1, 250, 300, "img"},
    KnownFormat{"Atari ST 880K", kMfm, 80, 2, 11, 512, 1, 250, 300, "img"},
    KnownFormat{"TR-DOS", kMfm, 80, 2, 16, 256, 1, 250, 300, "trd"},
    KnownFormat{"TR-DOS", kMfm, 40, 2, 16, 256, 1, 250, 300, "trd"},
    KnownFormat{"TR-DOS", kMfm, 80, 1, 16, 256, 1, 250, 300, "trd"},
    KnownFormat{"TR-DOS", kMfm, 40, 1, 16, 256, 1, 250, 300, "trd"},
    KnownFormat{"Amstrad CPC system", kMfm, 40, 1, 9, 512, 0x41, 250, 300, "dsk"},
    KnownFormat{"Amstrad CPC data", kMfm, 40, 1, 9, 512, 0xC1, 250, 300, "dsk"},
    KnownFormat{"BBC Micro DFS", kFm, 40, 1, 10, 256, 0, 125, 300, "ssd"},
    KnownFormat{"BBC Micro DFS", kFm, 80, 1, 10, 256, 0, 125, 300, "ssd"},
    KnownFormat{"BBC Micro DFS", kFm, 40, 2, 10, 256, 0, 125, 300, "dsd"},
    KnownFormat{"BBC Micro DFS", kFm, 80, 2, 10, 256, 0, 125, 300, "dsd"},
    KnownFormat{"Atari 8-bit single density", kFm, 40, 1, 18, 128, 1, 125, 288, "atr"},
    KnownFormat{"Atari 8-bit enhanced density", kMfm, 40, 1, 26, 128, 1, 250, 288, "atr"},
    KnownFormat{"IBM 3740", kFm, 77, 1, 26, 128, 1, 250, 360, "imd"},
    KnownFormat{"Amiga DD", kAmiga, 80, 2, 11, 512, 0, 250, 300, "adf"},
    KnownFormat{"Amiga HD", kAmiga, 80, 2, 22, 512, 0, 500, 300, "adf"},
};

// Disks are often formatted a few cylinders past their format's count, and
// drives step that far.
constexpr unsigned kExtraCylinders = 3;
// Drives and windows measured from flux put the rate a few percent off.
constexpr double kRateTolerance = 0.05;

// The rate the disk would show at the format's speed: a disk written at
// 250 kbit/s at 300 rpm reads at 300 kbit/s in a drive turning at 360.
bool rateFits(const KnownFormat& format, const DiskLayout& disk)
{
    if (disk.rateKbps <= 0) return true;
    const double rate = disk.rpm > 0 ? disk.rateKbps * format.rpm / disk.rpm : disk.rateKbps;
    return std::fabs(rate / format.rateKbps - 1) <= kRateTolerance;
}

bool sameRun(const KnownFormat& format, const DiskLayout& disk)
{
    return format.sectors == disk.sectors && format.firstSector == disk.firstSector;
}

// The run read lies inside the format's, which has one sector more.
bool runOneShort(const KnownFormat& format, const DiskLayout& disk)
{
    return format.sectors == disk.sectors + 1 && format.firstSector <= disk.firstSector &&
           disk.firstSector + disk.sectors <= format.firstSector + format.sectors;
}

bool holdsAllOf(const KnownFormat& format, const DiskLayout& disk)
{
    return disk.heads == format.heads && disk.cylinders >= format.cylinders &&
           disk.cylinders <= format.cylinders + kExtraCylinders;
}

bool holdsPartOf(const KnownFormat& format, const DiskLayout& disk)
{
    return disk.heads <= format.heads && disk.cylinders <= format.cylinders + kExtraCylinders;
}

}  // namespace

std::span<const KnownFormat> knownFormats() { return kFormats; }

FormatMatch matchFormats(const DiskLayout& disk)
{
    std::vector<const KnownFormat*> exact, oneShort;
    for (const KnownFormat& format : kFormats) {
        if (format.encoding != disk.encoding || format.sectorBytes != disk.sectorBytes || !rateFits(format, disk))
            continue;
        if (sameRun(format, disk)) exact.push_back(&format);
        if (runOneShort(format, disk)) oneShort.push_back(&format);
    }
    const std::vector<const KnownFormat*>& layouts = exact.empty() ? oneShort : exact;
    FormatMatch match;
    for (const KnownFormat* format : layouts)
        if (holdsAllOf(*format, disk)) match.formats.push_back(format);
    match.whole = !match.formats.empty();
    if (match.whole) return match;
    for (const KnownFormat* format : layouts)
        if (holdsPartOf(*format, disk)) match.formats.push_back(format);
    return match;
}
