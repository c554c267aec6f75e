#include <benchmark/benchmark.h>

#include "decoder/PllSettings.h"
#include "decoder/TrackDecoder.h"
#include "decoder/WindowEstimator.h"
#include "support/FluxSynth.h"

namespace {

// The decoder benchmark's side: 16 sectors of 256 bytes at 12 MHz with
// 100 ns jitter, 5 revolutions and a short tail.
const FluxTrack& track()
{
    static const FluxTrack flux = [] {
        FluxOptions options;
        options.jitter = 0.1e-6;
        return synthesizeFlux(layout16x256(0, 0), options);
    }();
    return flux;
}

// Samples per second of the whole side, to set beside BM_ConvertFlux.
void BM_ConvertFluxFixed(benchmark::State& state)
{
    TrackDecoder decoder;
    for (auto _ : state) {
        decoder.convertFlux(&track(), 2e-6f);
        benchmark::DoNotOptimize(decoder.cells.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(track().samples.size()));
}
BENCHMARK(BM_ConvertFluxFixed);

void BM_ConvertFluxPll(benchmark::State& state)
{
    TrackDecoder decoder;
    for (auto _ : state) {
        decoder.convertFluxPll(&track(), 2e-6f, PllSettings{});
        benchmark::DoNotOptimize(decoder.cells.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(track().samples.size()));
}
BENCHMARK(BM_ConvertFluxPll);

void BM_EstimateBitWindow(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(estimateBitWindow(track()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(track().samples.size()));
}
BENCHMARK(BM_EstimateBitWindow);

}  // namespace

BENCHMARK_MAIN();
