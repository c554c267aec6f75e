// The adaptive clock and the bit-window estimator on arbitrary tracks,
// windows and clock settings, followed by framing: the stream must keep the
// shape the framer relies on.
#include <cmath>

#include "FuzzInput.h"
#include "analysis/TracksAnalyser.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "decoder/PllCandidates.h"
#include "decoder/WindowEstimator.h"

namespace {

// As in the fixed-window target: huge but legal streams are left to the
// whole-run target.
bool withinBudget(const FluxTrack& track, float window)
{
    const double cellTicks = double(window) * double(track.sampleRate) * 0.1;
    if (!(cellTicks > 0) || !std::isfinite(cellTicks)) return true;
    double ticks = 0;
    for (uint8_t sample : track.samples) ticks += sample;
    return ticks / cellTicks + double(track.samples.size()) <= double(1 << 22);
}

void checkStream(const CellStream& stream)
{
    uint64_t total = stream.tailCells;
    for (uint32_t count : stream.revolutionCells) {
        if (count % 8 != 0) __builtin_trap();
        total += count;
    }
    if (stream.tailCells % 8 != 0 || stream.cells.size() != total / 8 + 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();
    float window = fuzzWindow(input);
    PllSettings settings;
    if (mode & 1) {
        settings = PllSettings{input.take<float>(), input.take<float>(), input.take<float>()};
    } else {
        const std::vector<PllSettings> candidates = pllCandidates(settings);
        settings = candidates[(mode >> 1) % candidates.size()];
    }
    const uint8_t revolution = input.take<uint8_t>();
    const FluxTrack track = fuzzFluxTrack(input);
    if (mode & 0x80) {
        if (std::optional<float> measured = estimateBitWindow(track)) {
            if (!(*measured > 0) || !std::isfinite(*measured)) __builtin_trap();
            window = *measured;
        }
    }

    if (!withinBudget(track, window)) return 0;
    const std::optional<CellStream> stream = convertAdaptive(track, window, settings, revolution == 0 ? 255 : revolution);
    if (!stream) return 0;
    checkStream(*stream);
    std::optional<DecodedTrack> decoded = frameRevolution(*stream, revolution);
    if (!decoded) return 0;
    TracksAnalyser analyser;
    analyser.analyse(0, 0, decoded->fields);
    return 0;
}
