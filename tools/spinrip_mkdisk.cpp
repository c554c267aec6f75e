// Writes a synthetic KVT flux dump of a whole disk: every track side
// formatted alike, recorded over several revolutions with the chosen drive
// imperfections, and a few sectors damaged on purpose. Used by the demo and
// the benchmarks. An output name ending in .mfm or .hfe gets the first
// revolution's cells as an HxC MFM or HFE image instead, one ending in .scp
// the flux as a SuperCard Pro image, and one ending in "/" (an existing
// folder) a KryoFlux stream file per track side.

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/AmigaDisk.h"
#include "support/CellImageWriter.h"
#include "support/DiskOptions.h"
#include "support/KryoFluxWriter.h"
#include "support/KvtWriter.h"
#include "support/ScpWriter.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs("Usage: spinrip_mkdisk [options] OUTPUT.kvt (or .mfm, .hfe: the cells of one revolution;\n"
               "       .scp; FOLDER/: KryoFlux streams)\n",
               to);
    std::fputs(kDiskOptionsHelp, to);
    std::fputs(
        "      --bad-data T:S:R      data field CRC wrong\n"
        "      --bad-id T:S:R        ID field CRC wrong\n"
        "      --missing T:S:R       sector not written at all\n"
        "      --deleted T:S:R       deleted data mark (0xF8)\n"
        "      --wrong-cylinder T:S:R:C  ID field carries cylinder C\n"
        "      --weak T:S:R          part of the data reads differently on each revolution\n"
        "      --weak-per-revolution every revolution of every side has another bad sector\n"
        "      --single-side-track0  no record for track 0 side 1\n"
        "      --rewritten-data      every data field written again after formatting, behind a\n"
        "                            write splice that leaves the gap before it misread\n"
        "      --index-at BYTES      the index this many bytes into every formatted track, as a\n"
        "                            drive other than the formatting one sees it (inside the last\n"
        "                            sector, that sector runs on past the index)\n"
        "      --amiga               the Amiga's track format (11 x 512, 22 with -l 18x512); the\n"
        "                            defects --bad-data, --bad-id (header), --missing and\n"
        "                            --wrong-cylinder (header names cylinder C) apply\n",
        to);
}

bool parseDefect(const char* text, SectorDefect::Kind kind, DiskRecipe& disk)
{
    unsigned track = 0, side = 0, sector = 0, cylinder = 0;
    int consumed = 0;
    bool withCylinder = kind == SectorDefect::WrongCylinder;
    int fields = withCylinder ? std::sscanf(text, "%u:%u:%u:%u%n", &track, &side, &sector, &cylinder, &consumed)
                              : std::sscanf(text, "%u:%u:%u%n", &track, &side, &sector, &consumed);
    if (fields != (withCylinder ? 4 : 3) || text[consumed] != '\0' || track > 255 || side > 1 || sector > 255 ||
        cylinder > 255) {
        std::fprintf(stderr, "spinrip_mkdisk: bad sector address '%s' (expected T:S:R%s)\n", text,
                     withCylinder ? ":C" : "");
        return false;
    }
    disk.defects.push_back({kind, uint8_t(track), uint8_t(side), uint8_t(sector), uint8_t(cylinder)});
    return true;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum LongOnly {
    kBadData = 1000,
    kBadId,
    kMissing,
    kDeleted,
    kWrongCylinder,
    kWeak,
    kWeakPerRevolution,
    kSingleSide,
    kRewrittenData,
    kIndexAt,
    kAmiga
};

// The same disk in the Amiga's track format: its size, flux and the
// defects that format has.
void writeAmigaDisk(const char* path, const DiskRecipe& disk)
{
    AmigaDiskRecipe amiga;
    amiga.highDensity = disk.format == DiskFormat::HdSectors18x512;
    amiga.cylinders = std::min(disk.tracks, 80u);
    amiga.flux = disk.flux;
    amiga.seed = disk.flux.seed;
    for (const SectorDefect& defect : disk.defects) {
        AmigaDefect::Kind kind = AmigaDefect::BadData;
        switch (defect.kind) {
        case SectorDefect::BadData: kind = AmigaDefect::BadData; break;
        case SectorDefect::BadId: kind = AmigaDefect::BadHeader; break;
        case SectorDefect::Missing: kind = AmigaDefect::Missing; break;
        case SectorDefect::WrongCylinder: kind = AmigaDefect::WrongTrack; break;
        case SectorDefect::Deleted:
        case SectorDefect::Weak: continue;  // refused before
        }
        amiga.defects.push_back({kind, defect.track, defect.side, defect.sector,
                                 uint8_t(defect.cylinder * 2 + defect.side)});
    }
    writeKvtFile(path, amigaDiskRecords(amiga));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<option> longOptions = diskLongOptions({
        {"bad-data", required_argument, nullptr, kBadData},
        {"bad-id", required_argument, nullptr, kBadId},
        {"missing", required_argument, nullptr, kMissing},
        {"deleted", required_argument, nullptr, kDeleted},
        {"wrong-cylinder", required_argument, nullptr, kWrongCylinder},
        {"weak", required_argument, nullptr, kWeak},
        {"weak-per-revolution", no_argument, nullptr, kWeakPerRevolution},
        {"single-side-track0", no_argument, nullptr, kSingleSide},
        {"rewritten-data", no_argument, nullptr, kRewrittenData},
        {"index-at", required_argument, nullptr, kIndexAt},
        {"amiga", no_argument, nullptr, kAmiga},
        {"help", no_argument, nullptr, 'h'},
    });
    DiskRecipe disk;
    bool amiga = false;
    bool ok = true;
    int option;
    const std::string shortOptions = std::string(kDiskShortOptions) + "h";
    while (ok && (option = nextToolOption(argc, argv, shortOptions, longOptions, disk)) != -1) {
        switch (option) {
        case kBadData: ok = parseDefect(optarg, SectorDefect::BadData, disk); break;
        case kBadId: ok = parseDefect(optarg, SectorDefect::BadId, disk); break;
        case kMissing: ok = parseDefect(optarg, SectorDefect::Missing, disk); break;
        case kDeleted: ok = parseDefect(optarg, SectorDefect::Deleted, disk); break;
        case kWrongCylinder: ok = parseDefect(optarg, SectorDefect::WrongCylinder, disk); break;
        case kWeak: ok = parseDefect(optarg, SectorDefect::Weak, disk); break;
        case kWeakPerRevolution: disk.weakPerRevolution = true; break;
        case kSingleSide: disk.singleSideTrack0 = true; break;
        case kRewrittenData: disk.rewrittenData = true; break;
        case kIndexAt: {
            char* end = nullptr;
            const unsigned long bytes = std::strtoul(optarg, &end, 10);
            ok = *optarg != '\0' && *end == '\0' && bytes < 65536;
            if (!ok) std::fprintf(stderr, "spinrip_mkdisk: bad byte count '%s' for --index-at\n", optarg);
            disk.indexOffset = uint32_t(bytes);
            break;
        }
        case kAmiga: amiga = true; break;
        case 'h': printUsage(stdout); return 0;
        default: ok = false; break;
        }
    }
    if (!finishDiskRecipe(disk, 255) || !ok || optind + 1 != argc) {
        printUsage(stderr);
        return 1;
    }
    const char* path = argv[optind];
    for (const SectorDefect& defect : disk.defects) {
        if (amiga && (defect.kind == SectorDefect::Deleted || defect.kind == SectorDefect::Weak)) {
            std::fputs("spinrip_mkdisk: --deleted and --weak have no Amiga form\n", stderr);
            return 1;
        }
    }

    auto start = std::chrono::steady_clock::now();
    const std::string name = path;
    bool written = true;
    try {
        if (amiga) {
            writeAmigaDisk(path, disk);
        } else if (endsWith(name, ".mfm") || endsWith(name, ".hfe")) {
            (endsWith(name, ".mfm") ? writeMfmDisk : writeHfeDisk)(name, disk);
            disk.flux.revolutions = 1;
        } else if (endsWith(name, ".scp")) {
            writeScpDisk(name, disk);
        } else if (endsWith(name, "/")) {
            writeKryoFluxDisk(name.substr(0, name.size() - 1), disk);
        } else {
            written = writeDiskFile(path, disk);
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "spinrip_mkdisk: cannot write %s\n", path);
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* file = std::fopen(path, "rb");
    long size = 0;
    if (file) {
        std::fseek(file, 0, SEEK_END);
        size = std::ftell(file);
        std::fclose(file);
    }
    std::printf("spinrip_mkdisk: wrote %s: %u track(s), %u side(s), %u revolution(s), %ld bytes in %.2f s\n", path,
                disk.tracks, disk.sides, disk.flux.revolutions, size, seconds);
    return 0;
}
