// Flux conversion, framing (IBM fields and Amiga sectors) and analysis on arbitrary tracks, windows and
// revolution numbers.
#include <cmath>

#include "FuzzInput.h"
#include "analysis/TracksAnalyser.h"
#include "decoder/AmigaSectors.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"

namespace {

// Streams of hundreds of millions of cells are legal up to the decoder's
// bound, but at a few per second they would starve the search; the whole
// run target keeps them.
constexpr double kCellBudget = 1 << 22;

bool withinBudget(const FluxTrack& track, float window)
{
    const double factor = cellFactor(track.sampleRate, window);
    if (!std::isfinite(factor)) return true;
    double cells = 0;
    for (uint8_t sample : track.samples) cells += std::floor(factor * sample + 0.5);
    return cells <= kCellBudget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const float window = fuzzWindow(input);
    const uint8_t revolution = input.take<uint8_t>();
    const FluxTrack track = fuzzFluxTrack(input);

    if (!withinBudget(track, window)) return 0;
    const std::optional<CellStream> stream = convertFixed(track, window, revolution == 0 ? 255 : revolution);
    if (!stream) return 0;
    std::optional<DecodedTrack> decoded = frameRevolution(*stream, revolution);
    if (!decoded) return 0;
    for (const SectorField& field : decoded->fields) {
        if (field.byteOffset < 1 || std::size_t(field.byteOffset) > decoded->bytes.size()) __builtin_trap();
        if (field.mark != kIdMark && field.data.size() != (128u << field.sizeCode)) __builtin_trap();
    }
    for (const AmigaSector& sector : decodeAmigaSectors(*stream, revolution)) {
        if (sector.data.size() != kAmigaSectorBytes || sector.cellPosition < 0) __builtin_trap();
    }
    TracksAnalyser analyser;
    analyser.analyse(0, 0, decoded->fields);
    analyser.analyse(1, 0, decoded->fields);
    return 0;
}
