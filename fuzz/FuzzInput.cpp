#include "FuzzInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

FluxTrack fuzzFluxTrack(FuzzInput& input)
{
    FluxTrack track;
    track.sampleRate = input.take<uint32_t>();
    const unsigned revolutions = input.take<uint8_t>() % 8;
    std::vector<uint32_t> wanted;
    for (unsigned r = 0; r < revolutions; ++r) wanted.push_back(input.take<uint16_t>());
    track.samples = input.rest();
    uint32_t left = uint32_t(track.samples.size());
    for (uint32_t count : wanted) {
        const uint32_t taken = std::min(count, left);
        track.revolutionSamples.push_back(taken);
        left -= taken;
    }
    track.tailSamples = left;
    return track;
}

float fuzzWindow(FuzzInput& input)
{
    const float menu[] = {2e-6f, 1e-6f, 0.0f, 1e-30f, 1e30f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), 4e-6f};
    const uint8_t choice = input.take<uint8_t>();
    if (choice < 8) return menu[choice];
    const float any = input.take<float>();
    return std::signbit(any) ? -any : any;
}
