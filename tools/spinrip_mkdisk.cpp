// Writes a synthetic KVT flux dump of a whole disk: every track side
// formatted alike, recorded over several revolutions with the chosen drive
// imperfections, and a few sectors damaged on purpose. Used by the demo and
// the benchmarks, which also want the same disk in the other containers.

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/DiskOptions.h"
#include "support/KryoFluxWriter.h"
#include "support/ScpWriter.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs("Usage: spinrip_mkdisk [options] OUTPUT\n", to);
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
        "      --container C         kvt (default), scp, or kryoflux (OUTPUT is then a folder\n"
        "                            that gets one stream file per track side)\n",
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

enum LongOnly { kBadData = 1000, kBadId, kMissing, kDeleted, kWrongCylinder, kWeak, kWeakPerRevolution, kSingleSide, kContainer };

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
        {"container", required_argument, nullptr, kContainer},
        {"help", no_argument, nullptr, 'h'},
    });
    DiskRecipe disk;
    std::string container = "kvt";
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
        case kContainer:
            container = optarg;
            ok = container == "kvt" || container == "scp" || container == "kryoflux";
            break;
        case 'h': printUsage(stdout); return 0;
        default: ok = false; break;
        }
    }
    if (!finishDiskRecipe(disk, 255) || !ok || optind + 1 != argc) {
        printUsage(stderr);
        return 1;
    }
    const char* path = argv[optind];

    auto start = std::chrono::steady_clock::now();
    if (container == "scp") {
        writeScpDisk(path, disk);
    } else if (container == "kryoflux") {
        writeKryoFluxDisk(path, disk);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("spinrip_mkdisk: wrote streams into %s in %.2f s\n", path, seconds);
        return 0;
    } else if (!writeDiskFile(path, disk)) {
        std::fprintf(stderr, "spinrip_mkdisk: cannot write %s\n", path);
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* written = std::fopen(path, "rb");
    long size = 0;
    if (written) {
        std::fseek(written, 0, SEEK_END);
        size = std::ftell(written);
        std::fclose(written);
    }
    std::printf("spinrip_mkdisk: wrote %s: %u track(s), %u side(s), %u revolution(s), %ld bytes in %.2f s\n", path,
                disk.tracks, disk.sides, disk.flux.revolutions, size, seconds);
    return 0;
}
