#include "support/DiskOptions.h"

#include <cstdlib>
#include <cstring>

const char* const kDiskOptionsHelp =
    "  -t, --tracks N            tracks (default 80)\n"
    "  -s, --sides N             sides, 1 or 2 (default 2)\n"
    "  -l, --layout L            16x256 (default), 9x512, hd18x512 (1 us cells), fm10x256 (single\n"
    "                            density, the BBC Micro's), fm18x128 and 26x128 (Atari 8-bit single\n"
    "                            and enhanced density, 288 rpm), fm26x128 (8-inch, 2 us FM cells,\n"
    "                            360 rpm) or fm0 (16x256, track 0 16x128 in FM)\n"
    "  -r, --revolutions N       revolutions per track side (default 5)\n"
    "  -f, --sample-rate HZ      sample clock (default 12000000)\n"
    "  -j, --jitter-ns NS        Gaussian timing jitter, standard deviation (default 0)\n"
    "  -e, --speed-error PCT     drive speed error, +1.5 turns 1.5% fast (default 0)\n"
    "  -w, --wow PCT             once-per-revolution speed wobble amplitude (default 0)\n"
    "  -p, --peak-shift NS       peak shift of closely spaced transitions (default 0)\n"
    "  -v, --speed-variation PCT each revolution up to this much faster or slower (default 0)\n"
    "  -S, --seed N              seed of sector contents, jitter and weak areas (default 1)\n";

namespace {

bool parseLayout(const char* text, DiskRecipe& disk)
{
    if (std::strcmp(text, "16x256") == 0)
        disk.format = DiskFormat::Sectors16x256;
    else if (std::strcmp(text, "9x512") == 0)
        disk.format = DiskFormat::Sectors9x512;
    else if (std::strcmp(text, "hd18x512") == 0)
        disk.format = DiskFormat::HdSectors18x512;
    else if (std::strcmp(text, "fm10x256") == 0)
        disk.format = DiskFormat::FmSectors10x256;
    else if (std::strcmp(text, "fm18x128") == 0)
        disk.format = DiskFormat::FmSectors18x128;
    else if (std::strcmp(text, "26x128") == 0)
        disk.format = DiskFormat::Sectors26x128At288;
    else if (std::strcmp(text, "fm26x128") == 0)
        disk.format = DiskFormat::Fm8InchSectors26x128;
    else if (std::strcmp(text, "fm0") == 0)
        disk.fmTrack0 = true;
    else
        return false;
    return true;
}

}  // namespace

std::vector<option> diskLongOptions(std::vector<option> toolOptions)
{
    std::vector<option> options = {
        {"tracks", required_argument, nullptr, 't'},      {"sides", required_argument, nullptr, 's'},
        {"layout", required_argument, nullptr, 'l'},      {"revolutions", required_argument, nullptr, 'r'},
        {"sample-rate", required_argument, nullptr, 'f'}, {"jitter-ns", required_argument, nullptr, 'j'},
        {"speed-error", required_argument, nullptr, 'e'}, {"wow", required_argument, nullptr, 'w'},
        {"peak-shift", required_argument, nullptr, 'p'},  {"seed", required_argument, nullptr, 'S'},
        {"speed-variation", required_argument, nullptr, 'v'},
    };
    options.insert(options.end(), toolOptions.begin(), toolOptions.end());
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

DiskOptionResult applyDiskOption(int option, const char* argument, DiskRecipe& disk)
{
    switch (option) {
    case 't': disk.tracks = unsigned(std::atoi(argument)); break;
    case 's': disk.sides = unsigned(std::atoi(argument)); break;
    case 'l': return parseLayout(argument, disk) ? DiskOptionResult::Applied : DiskOptionResult::Invalid;
    case 'r': disk.flux.revolutions = unsigned(std::atoi(argument)); break;
    case 'f': disk.flux.sampleRate = uint32_t(std::strtoul(argument, nullptr, 10)); break;
    case 'j': disk.flux.jitter = std::atof(argument) * 1e-9; break;
    case 'e': disk.flux.speedError = std::atof(argument) / 100.0; break;
    case 'w': disk.flux.wow = std::atof(argument) / 100.0; break;
    case 'p': disk.flux.peakShift = std::atof(argument) * 1e-9; break;
    case 'v': disk.flux.speedVariation = std::atof(argument) / 100.0; break;
    case 'S': disk.flux.seed = std::strtoull(argument, nullptr, 0); break;
    default: return DiskOptionResult::NotADiskOption;
    }
    return DiskOptionResult::Applied;
}

bool finishDiskRecipe(DiskRecipe& disk, unsigned maxRevolutions)
{
    disk.flux.cellTime = formatCellTime(disk.format);
    return disk.tracks >= 1 && disk.tracks <= 256 && disk.sides >= 1 && disk.sides <= 2 &&
           disk.flux.revolutions <= maxRevolutions && disk.flux.sampleRate != 0;
}

int nextToolOption(int argc, char** argv, const std::string& shortOptions, const std::vector<option>& longOptions,
                   DiskRecipe& disk)
{
    int option;
    while ((option = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        const DiskOptionResult applied = applyDiskOption(option, optarg, disk);
        if (applied == DiskOptionResult::Invalid) return '?';
        if (applied == DiskOptionResult::NotADiskOption) return option;
    }
    return -1;
}
