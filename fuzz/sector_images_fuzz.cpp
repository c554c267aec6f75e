// The sector image readers (IMG, TRD, DSK, UDI) on arbitrary bytes: the
// first input byte picks the reader, the rest is the file. A UDI's size
// field and checksum are put right first when bit 2 asks, so that the
// records behind them are reached; an IMG is taken at the size of the
// smallest disk it knows.
#include "FuzzInput.h"
#include "core/UdiChecksum.h"
#include "loaders/DSK_Loader.h"
#include "loaders/IMG_Loader.h"
#include "loaders/TRD_Loader.h"
#include "loaders/UDI_Loader.h"

namespace {

// What the decoder relies on, and the bound on the flux whatever a file
// claims: a side is at most 8 revolutions, each of a few hundred thousand
// transitions at most.
void checkInvariant(const TrackTable& table)
{
    for (std::size_t i = 0; i < TrackTable::kSlots; ++i) {
        // Each side as a conversion reads it: made from the cells it keeps.
        const SideFlux slot = table.flux(int(i / kSideCount), int(i % kSideCount));
        if (!slot) continue;
        uint64_t total = slot->tailSamples;
        for (uint32_t count : slot->revolutionSamples) total += count;
        if (total != slot->samples.size() || slot->revolutionSamples.empty() ||
            slot->revolutionSamples.size() > 8 || slot->sampleRate == 0 || total > (uint64_t(1) << 21))
            __builtin_trap();
    }
}

void sealUdi(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 16) return;
    const std::size_t end = bytes.size() - 4;
    for (int i = 0; i < 4; ++i) bytes[4 + std::size_t(i)] = uint8_t(end >> (8 * i));
    const uint32_t checksum = udiChecksum(bytes.data(), end);
    for (int i = 0; i < 4; ++i) bytes[end + std::size_t(i)] = uint8_t(checksum >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t choice = input.take<uint8_t>();
    std::vector<uint8_t> bytes = input.rest();

    TrackTable fileTracks;
    switch (choice & 3) {
    case 0: {
        // 40 cylinders of one side, 8 sectors of 512 bytes.
        std::vector<uint8_t> image(163'840);
        for (std::size_t i = 0; i < image.size() && !bytes.empty(); ++i) image[i] = bytes[i % bytes.size()];
        if (!parseImgImage(image, "disk.img", fileTracks)) __builtin_trap();
        break;
    }
    case 1: parseTrdImage(bytes, "disk.trd", fileTracks); break;
    case 2: parseDskImage(bytes, "disk.dsk", fileTracks); break;
    case 3:
        if (choice & 4) sealUdi(bytes);
        parseUdiImage(bytes, "disk.udi", fileTracks);
        break;
    }
    checkInvariant(fileTracks);
    return 0;
}
