// The IMD reader on arbitrary bytes: every input ends in a table that keeps
// the decoder's invariants and the bound on the flux of a side, or in one
// message and an empty table.
#include "FuzzInput.h"
#include "loaders/IMD_Loader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    TrackTable fileTracks;
    const bool read = parseImdImage(SampleBytes(std::vector<uint8_t>(data, data + size)), "disk.imd", fileTracks);
    if (!read && !fileTracks.empty()) __builtin_trap();
    for (std::size_t i = 0; i < TrackTable::kSlots; ++i) {
        // Each side as a conversion reads it: made from the records it keeps.
        const SideFlux slot = fileTracks.flux(int(i / 2), int(i % 2));
        if (!slot) continue;
        uint64_t total = slot->tailSamples;
        for (uint32_t count : slot->revolutionSamples) total += count;
        // One revolution, of no more transitions than two revolutions of
        // FM cells at the highest rate hold.
        if (total != slot->samples.size() || slot->revolutionSamples.size() != 1 || slot->sampleRate == 0 ||
            total > (uint64_t(1) << 21))
            __builtin_trap();
    }
    return 0;
}
