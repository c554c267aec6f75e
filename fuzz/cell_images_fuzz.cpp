// The HxC MFM and HFE image readers (both versions of HFE) on arbitrary
// bytes: the first input byte picks the reader, the rest is the file.
#include "FuzzInput.h"
#include "loaders/HFE_Loader.h"
#include "loaders/MFM_Loader.h"

namespace {

// What the decoder relies on, and the bound on memory whatever a file
// claims: tracks never share bytes, a byte holds at most 8 transitions, and
// only a side of random cells (the third version of HFE) is read more than
// once, three times.
constexpr uint64_t kMostRevolutions = 3;

void checkInvariant(const TrackTable& table, std::size_t fileSize)
{
    uint64_t allSamples = 0;
    for (std::size_t i = 0; i < TrackTable::kSlots; ++i) {
        // Each side as a conversion reads it: made from the cells it keeps.
        const SideFlux slot = table.flux(int(i / kSideCount), int(i % kSideCount));
        if (!slot) continue;
        uint64_t total = slot->tailSamples;
        for (uint32_t count : slot->revolutionSamples) total += count;
        const std::size_t revolutions = slot->revolutionSamples.size();
        if (total != slot->samples.size() || (revolutions != 1 && revolutions != kMostRevolutions) ||
            slot->sampleRate == 0)
            __builtin_trap();
        allSamples += total;
    }
    if (allSamples > 8 * kMostRevolutions * uint64_t(fileSize)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t choice = input.take<uint8_t>();
    const std::vector<uint8_t> bytes = input.rest();

    TrackTable fileTracks;
    if (choice & 1) {
        parseHfeImage(bytes, "disk.hfe", fileTracks);
    } else {
        parseMfmImage(bytes, "disk.mfm", fileTracks);
    }
    checkInvariant(fileTracks, bytes.size());
    return 0;
}
