// The SuperCard Pro and KryoFlux stream readers on arbitrary bytes: the
// first input byte picks the reader, the rest is the file.
#include "FuzzInput.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/SCP_Loader.h"

namespace {

// What the decoder relies on, whatever a file claimed.
void checkInvariant(const TrackTable& table)
{
    for (const auto& slot : table.slots) {
        if (!slot) continue;
        uint64_t total = slot->tailSamples;
        for (uint32_t count : slot->revolutionSamples) total += count;
        if (total != slot->samples.size() || slot->revolutionSamples.size() > 255) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t choice = input.take<uint8_t>();
    const std::vector<uint8_t> bytes = input.rest();

    TrackTable fileTracks;
    if (choice & 1) {
        FileContent stream = FileContent::copyOf(bytes);
        parseKryoFluxStream(stream, StreamTrackSide{choice >> 1 & 0x3F, choice >> 7}, "track00.0.raw", fileTracks);
    } else {
        parseScpImage(bytes, "disk.scp", fileTracks);
    }
    checkInvariant(fileTracks);
    return 0;
}
