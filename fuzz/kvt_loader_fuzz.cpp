// The KVT reader on arbitrary dump bytes, then the selection and forced rate
// that join its table to the run's.
#include <string>

#include "FuzzInput.h"
#include "loaders/KVT_Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    ConvOptions options;
    options.forcedSampleRate = input.take<int32_t>();
    const uint8_t first = input.take<uint8_t>(), last = input.take<uint8_t>();
    options.parseTrackSelection(std::to_string(first) + "-" + std::to_string(last), input.take<uint8_t>() % 3);
    const std::vector<uint8_t> bytes = input.rest();

    TrackTable fileTracks, table;
    const bool loaded = parseKvtDump(bytes, "fuzz.kvt", fileTracks);
    if (loaded) mergeSelected(fileTracks, options, table);
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            const FluxTrack* flux = table.find(track, side);
            if (flux == nullptr) continue;
            // A loaded record must keep the invariant the decoder relies on.
            uint64_t total = flux->tailSamples;
            for (uint32_t count : flux->revolutionSamples) total += count;
            if (total != flux->samples.size() || !options.trackSides[track][side]) __builtin_trap();
        }
    }
    return 0;
}
