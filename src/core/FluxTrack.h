#pragma once

#include <cstdint>
#include <vector>

// One loaded track side: flux intervals in ticks of the capture clock.
// samples holds exactly tailSamples plus the sum of revolutionSamples
// entries, revolutions first, the tail last; nothing changes it once built.
struct FluxTrack {
    uint32_t sampleRate = 0;
    std::vector<uint8_t> samples;
    std::vector<uint32_t> revolutionSamples;
    uint32_t tailSamples = 0;
};
