// Counts the sectors of a UDI image that an emulator's disk controller
// would find and read with good CRCs (support/UdiReadBack.h says what it
// needs), and, given the generator's layout and seed, how many of them hold
// exactly the bytes that were written. Drives the recovery benchmark script.

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "support/DiskSynth.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs("Usage: spinrip_udicount [options] IMAGE.udi\n"
               "  -l, --layout L   the generator's layout: 16x256 (default), 9x512 or hd18x512\n"
               "  -S, --seed N     the generator's seed; given, the data is compared with what was written\n"
               "Prints: readable R matching M tracksides T\n",
               to);
}

}  // namespace

int main(int argc, char** argv)
{
    static const option longOptions[] = {
        {"layout", required_argument, nullptr, 'l'},
        {"seed", required_argument, nullptr, 'S'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    DiskRecipe disk;
    bool compare = false;
    int option;
    while ((option = getopt_long(argc, argv, "l:S:h", longOptions, nullptr)) != -1) {
        switch (option) {
        case 'l':
            if (std::strcmp(optarg, "16x256") == 0) disk.format = DiskFormat::Sectors16x256;
            else if (std::strcmp(optarg, "9x512") == 0) disk.format = DiskFormat::Sectors9x512;
            else if (std::strcmp(optarg, "hd18x512") == 0) disk.format = DiskFormat::HdSectors18x512;
            else {
                printUsage(stderr);
                return 1;
            }
            break;
        case 'S':
            disk.flux.seed = std::strtoull(optarg, nullptr, 0);
            compare = true;
            break;
        case 'h': printUsage(stdout); return 0;
        default: printUsage(stderr); return 1;
        }
    }
    if (optind + 1 != argc) {
        printUsage(stderr);
        return 1;
    }
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(argv[optind]));
    if (!image || !image->checksumOk) {
        std::fprintf(stderr, "spinrip_udicount: %s is not a well-formed UDI image\n", argv[optind]);
        return 1;
    }
    unsigned readable = 0, matching = 0;
    for (const UdiTrackData& track : image->tracks) readable += readableSectorCount(track);
    if (compare)
        for (unsigned side : sectorsAsWritten(*image, disk)) matching += side;
    std::printf("readable %u matching %u tracksides %zu\n", readable, compare ? matching : readable,
                image->tracks.size());
    return 0;
}
