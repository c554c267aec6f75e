// Measures how many sectors of a generated disk each way of turning flux
// into cells reads: the fixed window, the adaptive clock with its default
// settings, and each of the candidate settings, per revolution, over all
// revolutions, and over all candidates together. Drives the recovery
// benchmark script.

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/PllCandidates.h"
#include "support/RecoveryHarness.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs(
        "Usage: spinrip_recovery [options]\n"
        "  -t, --tracks N            tracks (default 80)\n"
        "  -s, --sides N             sides, 1 or 2 (default 2)\n"
        "  -l, --layout L            16x256 (default), 9x512 or hd18x512 (1 us cells)\n"
        "  -r, --revolutions N       revolutions per track side (default 5)\n"
        "  -f, --sample-rate HZ      sample clock (default 12000000)\n"
        "  -j, --jitter-ns NS        Gaussian timing jitter, standard deviation (default 0)\n"
        "  -e, --speed-error PCT     drive speed error, +1.5 turns 1.5% fast (default 0)\n"
        "  -w, --wow PCT             once-per-revolution speed wobble amplitude (default 0)\n"
        "  -p, --peak-shift NS       peak shift of closely spaced transitions (default 0)\n"
        "  -S, --seed N              seed of sector contents and jitter (default 1)\n"
        "  -c, --candidate P,F,B     adaptive-clock settings to measure (repeatable); without\n"
        "                            any: the fixed window, the default settings and the\n"
        "                            candidate list\n",
        to);
}

bool parseLayout(const char* text, DiskSpec& disk)
{
    if (std::strcmp(text, "16x256") == 0) disk.format = DiskFormat::Sectors16x256;
    else if (std::strcmp(text, "9x512") == 0) disk.format = DiskFormat::Sectors9x512;
    else if (std::strcmp(text, "hd18x512") == 0) disk.format = DiskFormat::HdSectors18x512;
    else return false;
    return true;
}

std::string settingsLabel(const PllSettings& settings)
{
    char text[64];
    std::snprintf(text, sizeof text, "pll %g,%g,%g", settings.phaseGain, settings.periodGain, settings.band);
    return text;
}

void printCounts(const DiskSpec& disk, const std::vector<RecoveryCandidate>& candidates,
                 const RecoveryCounts& counts, double seconds)
{
    std::printf("disk: %u track(s), %u side(s), %u revolution(s), jitter %g ns, speed error %+g%%, wow %g%%, "
                "peak shift %g ns: %u sectors (%.1f s)\n",
                disk.tracks, disk.sides, disk.flux.revolutions, disk.flux.jitter * 1e9, disk.flux.speedError * 100,
                disk.flux.wow * 100, disk.flux.peakShift * 1e9, counts.sectors, seconds);
    std::printf("%-26s", "candidate");
    for (unsigned r = 1; r <= disk.flux.revolutions; ++r) std::printf(" %6s%-2u", "rev", r);
    std::printf(" %9s %12s\n", "any rev", "any so far");
    for (size_t c = 0; c < candidates.size(); ++c) {
        std::printf("%-26s", candidates[c].label.c_str());
        for (unsigned count : counts.perRevolution[c]) std::printf(" %8u", count);
        std::printf(" %9u %12u\n", counts.anyRevolution[c], counts.anyCandidateSoFar[c]);
    }
}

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
        {"candidate", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    DiskSpec disk;
    std::vector<PllSettings> chosen;
    bool ok = true;
    int option;
    while (ok && (option = getopt_long(argc, argv, "t:s:l:r:f:j:e:w:p:S:c:h", longOptions, nullptr)) != -1) {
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
        case 'c': {
            PllSettings settings;
            ok = std::sscanf(optarg, "%f,%f,%f", &settings.phaseGain, &settings.periodGain, &settings.band) == 3;
            chosen.push_back(settings);
            break;
        }
        case 'h': printUsage(stdout); return 0;
        default: ok = false; break;
        }
    }
    if (!ok || optind != argc || disk.tracks < 1 || disk.tracks > 256 || disk.sides < 1 || disk.sides > 2 ||
        disk.flux.revolutions < 1 || disk.flux.revolutions > 64 || disk.flux.sampleRate == 0) {
        printUsage(stderr);
        return 1;
    }
    disk.flux.cellTime = formatCellTime(disk.format);

    std::vector<RecoveryCandidate> candidates;
    if (chosen.empty()) {
        candidates.push_back({"fixed window", std::nullopt});
        chosen = pllCandidates(PllSettings{});
    }
    for (const PllSettings& settings : chosen) candidates.push_back({settingsLabel(settings), settings});

    const auto start = std::chrono::steady_clock::now();
    const RecoveryCounts counts = diskRecovery(disk, float(disk.flux.cellTime), candidates);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printCounts(disk, candidates, counts, seconds);
    return 0;
}
