#include "BenchTrack.h"

#include "support/FluxSynth.h"

const FluxTrack& benchTrack()
{
    static const FluxTrack flux = [] {
        FluxOptions options;
        options.jitter = 0.1e-6;
        return synthesizeFlux(layout16x256(0, 0), options);
    }();
    return flux;
}
