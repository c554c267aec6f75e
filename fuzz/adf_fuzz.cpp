// The ADF reader on arbitrary bytes, and the Amiga track it writes read
// back by the decoder; the first input byte picks which. A file of any size
// but an image's is refused; sectors of any content, written as a track and
// decoded again, come back exactly, on the right track.
#include <algorithm>

#include "FuzzInput.h"
#include "decoder/AmigaSectors.h"
#include "decoder/FluxConversion.h"
#include "loaders/ADF_Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t choice = input.take<uint8_t>();
    const std::vector<uint8_t> bytes = input.rest();

    if (choice & 1) {
        TrackTable fileTracks;
        const bool imageSize = bytes.size() == kAdfDdBytes || bytes.size() == kAdfHdBytes;
        if (parseAdfImage(bytes, "disk.adf", fileTracks) != imageSize) __builtin_trap();
        return 0;
    }
    const bool highDensity = choice & 2;
    const unsigned count = highDensity ? kAmigaHdSectors : kAmigaDdSectors;
    const uint8_t cylinder = uint8_t((choice >> 2) % kAmigaCylinders);
    const uint8_t head = choice >> 7;
    std::vector<uint8_t> sectors(std::size_t(count) * kAmigaSectorBytes, 0);
    for (std::size_t i = 0; i < sectors.size() && !bytes.empty(); ++i) sectors[i] = bytes[i % bytes.size()];

    const FluxTrack flux = amigaTrackFlux(sectors, cylinder, head);
    const std::optional<CellStream> stream = convertFixed(flux, highDensity ? 1e-6f : 2e-6f);
    if (!stream) __builtin_trap();
    const std::vector<AmigaSector> decoded = decodeAmigaSectors(*stream, 1);
    if (decoded.size() != count) __builtin_trap();
    for (unsigned s = 0; s < count; ++s) {
        const AmigaSector& sector = decoded[s];
        if (!sector.good() || sector.sector != s || sector.track != cylinder * 2 + head ||
            sector.sectorsToGap != count - s)
            __builtin_trap();
        if (!std::equal(sector.data.begin(), sector.data.end(), sectors.begin() + long(s * kAmigaSectorBytes)))
            __builtin_trap();
    }
    return 0;
}
