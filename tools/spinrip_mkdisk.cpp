// Writes a synthetic KVT flux dump of a whole disk: every track side
// formatted alike, recorded over several revolutions with the chosen drive
// imperfections, and a few sectors damaged on purpose. Used by the demo and
// the benchmarks.

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/DiskSynth.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs(
        "Usage: spinrip_mkdisk [options] OUTPUT.kvt\n"
        "  -t, --tracks N            tracks (default 80)\n"
        "  -s, --sides N             sides, 1 or 2 (default 2)\n"
        "  -l, --layout L            16x256 (default), 9x512 or hd18x512 (1 us cells)\n"
        "  -r, --revolutions N       revolutions per track side (default 5)\n"
        "  -f, --sample-rate HZ      sample clock (default 12000000)\n"
        "  -j, --jitter-ns NS        Gaussian timing jitter, standard deviation (default 0)\n"
        "  -e, --speed-error PCT     drive speed error, +1.5 turns 1.5% fast (default 0)\n"
        "  -w, --wow PCT             once-per-revolution speed wobble amplitude (default 0)\n"
        "  -p, --peak-shift NS       peak shift of closely spaced transitions (default 0)\n"
        "  -S, --seed N              seed of sector contents, jitter and weak areas (default 1)\n"
        "      --bad-data T:S:R      data field CRC wrong\n"
        "      --bad-id T:S:R        ID field CRC wrong\n"
        "      --missing T:S:R       sector not written at all\n"
        "      --deleted T:S:R       deleted data mark (0xF8)\n"
        "      --wrong-cylinder T:S:R:C  ID field carries cylinder C\n"
        "      --weak T:S:R          part of the data reads differently on each revolution\n"
        "      --weak-per-revolution every revolution of every side has another bad sector\n"
        "      --single-side-track0  no record for track 0 side 1\n",
        to);
}

bool parseDefect(const char* text, SectorDefect::Kind kind, DiskSpec& disk)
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

bool parseLayout(const char* text, DiskSpec& disk)
{
    if (std::strcmp(text, "16x256") == 0) disk.format = DiskFormat::Sectors16x256;
    else if (std::strcmp(text, "9x512") == 0) disk.format = DiskFormat::Sectors9x512;
    else if (std::strcmp(text, "hd18x512") == 0) disk.format = DiskFormat::HdSectors18x512;
    else {
        std::fprintf(stderr, "spinrip_mkdisk: unknown layout '%s'\n", text);
        return false;
    }
    return true;
}

enum LongOnly { kBadData = 1000, kBadId, kMissing, kDeleted, kWrongCylinder, kWeak, kWeakPerRevolution, kSingleSide };

}  // namespace

int main(int argc, char** argv)
{
    static const option longOptions[] = {
        {"tracks", required_argument, nullptr, 't'},
        {"sides", required_argument, nullptr, 's'},
        {"layout", required_argument, nullptr, 'l'},
        {"revolutions", required_argument, nullptr, 'r'},
        {"sample-rate", required_argument, nullptr, 'f'},
        {"jitter-ns", required_argument, nullptr, 'j'},
        {"speed-error", required_argument, nullptr, 'e'},
        {"wow", required_argument, nullptr, 'w'},
        {"peak-shift", required_argument, nullptr, 'p'},
        {"seed", required_argument, nullptr, 'S'},
        {"bad-data", required_argument, nullptr, kBadData},
        {"bad-id", required_argument, nullptr, kBadId},
        {"missing", required_argument, nullptr, kMissing},
        {"deleted", required_argument, nullptr, kDeleted},
        {"wrong-cylinder", required_argument, nullptr, kWrongCylinder},
        {"weak", required_argument, nullptr, kWeak},
        {"weak-per-revolution", no_argument, nullptr, kWeakPerRevolution},
        {"single-side-track0", no_argument, nullptr, kSingleSide},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    DiskSpec disk;
    bool ok = true;
    int option;
    while (ok && (option = getopt_long(argc, argv, "t:s:l:r:f:j:e:w:p:S:h", longOptions, nullptr)) != -1) {
        switch (option) {
        case 't': disk.tracks = unsigned(std::atoi(optarg)); break;
        case 's': disk.sides = unsigned(std::atoi(optarg)); break;
        case 'l': ok = parseLayout(optarg, disk); break;
        case 'r': disk.flux.revolutions = unsigned(std::atoi(optarg)); break;
        case 'f': disk.flux.sampleRate = uint32_t(std::strtoul(optarg, nullptr, 10)); break;
        case 'j': disk.flux.jitter = std::atof(optarg) * 1e-9; break;
        case 'e': disk.flux.speedError = std::atof(optarg) / 100.0; break;
        case 'w': disk.flux.wow = std::atof(optarg) / 100.0; break;
        case 'p': disk.flux.peakShift = std::atof(optarg) * 1e-9; break;
        case 'S': disk.flux.seed = std::strtoull(optarg, nullptr, 0); break;
        case kBadData: ok = parseDefect(optarg, SectorDefect::BadData, disk); break;
        case kBadId: ok = parseDefect(optarg, SectorDefect::BadId, disk); break;
        case kMissing: ok = parseDefect(optarg, SectorDefect::Missing, disk); break;
        case kDeleted: ok = parseDefect(optarg, SectorDefect::Deleted, disk); break;
        case kWrongCylinder: ok = parseDefect(optarg, SectorDefect::WrongCylinder, disk); break;
        case kWeak: ok = parseDefect(optarg, SectorDefect::Weak, disk); break;
        case kWeakPerRevolution: disk.weakPerRevolution = true; break;
        case kSingleSide: disk.singleSideTrack0 = true; break;
        case 'h': printUsage(stdout); return 0;
        default: ok = false; break;
        }
    }
    if (!ok || optind + 1 != argc || disk.tracks < 1 || disk.tracks > 256 || disk.sides < 1 || disk.sides > 2 ||
        disk.flux.revolutions > 255 || disk.flux.sampleRate == 0) {
        printUsage(stderr);
        return 1;
    }
    disk.flux.cellTime = formatCellTime(disk.format);
    const char* path = argv[optind];

    auto start = std::chrono::steady_clock::now();
    if (!writeDiskFile(path, disk)) {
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
