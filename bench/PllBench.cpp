#include <benchmark/benchmark.h>

#include "core/PllSettings.h"
#include "decoder/FluxConversion.h"
#include "decoder/WindowEstimator.h"
#include "BenchTrack.h"

namespace {

// Samples per second of the whole side, to set beside BM_ConvertFlux.
void BM_ConvertFluxFixed(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<CellStream> stream = convertFixed(benchTrack(), 2e-6f);
        benchmark::DoNotOptimize(stream);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_ConvertFluxFixed);

void BM_ConvertFluxPll(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<CellStream> stream = convertAdaptive(benchTrack(), 2e-6f, PllSettings{});
        benchmark::DoNotOptimize(stream);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_ConvertFluxPll);

void BM_EstimateBitWindow(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(estimateBitWindow(benchTrack()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_EstimateBitWindow);

}  // namespace

BENCHMARK_MAIN();
