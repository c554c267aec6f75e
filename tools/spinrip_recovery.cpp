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
#include "support/DiskOptions.h"
#include "support/RecoveryHarness.h"

namespace {

void printUsage(FILE* to)
{
    std::fputs("Usage: spinrip_recovery [options]\n", to);
    std::fputs(kDiskOptionsHelp, to);
    std::fputs(
        "  -c, --candidate P,F,B     adaptive-clock settings to measure (repeatable); without\n"
        "                            any: the fixed window, the default settings and the\n"
        "                            candidate list\n",
        to);
}

std::string settingsLabel(const PllSettings& settings)
{
    char text[64];
    std::snprintf(text, sizeof text, "pll %g,%g,%g", settings.phaseGain, settings.periodGain, settings.band);
    return text;
}

void printCounts(const DiskRecipe& disk, const std::vector<RecoveryCandidate>& candidates,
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
    const std::vector<option> longOptions = diskLongOptions({
        {"candidate", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
    });
    DiskRecipe disk;
    std::vector<PllSettings> chosen;
    bool ok = true;
    int option;
    const std::string shortOptions = std::string(kDiskShortOptions) + "c:h";
    while (ok && (option = nextToolOption(argc, argv, shortOptions, longOptions, disk)) != -1) {
        switch (option) {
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
    if (!finishDiskRecipe(disk, 64) || !ok || optind != argc || disk.flux.revolutions < 1) {
        printUsage(stderr);
        return 1;
    }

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
