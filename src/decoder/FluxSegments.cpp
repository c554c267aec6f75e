#include "decoder/FluxSegments.h"

#include <algorithm>
#include <cstdint>

std::vector<std::size_t> convertedSegmentEnds(const FluxTrack& track, unsigned lastRevolution)
{
    const std::size_t sampleCount = track.samples.size();
    const std::size_t revolutions = track.revolutionSamples.size();
    const bool everything = lastRevolution == 0 || lastRevolution >= 255 || lastRevolution > revolutions;
    const std::size_t convertedRevolutions = everything ? revolutions : std::min<std::size_t>(lastRevolution, revolutions);
    std::vector<std::size_t> ends;
    ends.reserve(convertedRevolutions + 1);
    std::size_t end = 0;
    for (std::size_t r = 0; r < convertedRevolutions; ++r) {
        end += std::size_t(std::min<uint64_t>(track.revolutionSamples[r], sampleCount - end));
        ends.push_back(end);
    }
    if (everything) {
        end += std::size_t(std::min<uint64_t>(track.tailSamples, sampleCount - end));
        ends.push_back(end);
    }
    return ends;
}
