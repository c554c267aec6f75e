#include <benchmark/benchmark.h>

#include <numeric>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "decoder/ReferenceDecoder.h"
#include "BenchTrack.h"

namespace {

// Samples per second of the whole side (5 revolutions and the tail).
void BM_ConvertFlux(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<CellStream> stream = convertFixed(benchTrack(), 2e-6f);
        benchmark::DoNotOptimize(stream);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_ConvertFlux);

// What the image writer does for the default revolution 1: the rate is
// still counted over all the side's samples, of which only the first
// revolution is converted.
void BM_ConvertFluxFirstRevolution(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<CellStream> stream = convertFixed(benchTrack(), 2e-6f, 1);
        benchmark::DoNotOptimize(stream);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_ConvertFluxFirstRevolution);

// Cells per second of decoding one revolution, or the whole stream.
void BM_Decode(benchmark::State& state)
{
    const CellStream stream = convertFixed(benchTrack(), 2e-6f).value();
    const uint8_t revolution = uint8_t(state.range(0));
    const uint64_t cells = revolution == 0 ? std::accumulate(stream.revolutionCells.begin(),
                                                             stream.revolutionCells.end(), uint64_t(stream.tailCells))
                                           : stream.revolutionCells[revolution - 1];
    size_t fields = 0;
    for (auto _ : state) {
        auto result = frameRevolution(stream, revolution);
        fields = result->fields.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["fields"] = double(fields);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells));
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(0);

// The cell-by-cell stages the fast ones are tested against, for comparison.
void BM_ReferenceConvertFlux(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<CellStream> stream = referenceConvertFixed(benchTrack(), 2e-6f);
        benchmark::DoNotOptimize(stream);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(benchTrack().samples.size()));
}
BENCHMARK(BM_ReferenceConvertFlux);

void BM_ReferenceDecode(benchmark::State& state)
{
    const CellStream stream = convertFixed(benchTrack(), 2e-6f).value();
    for (auto _ : state) {
        auto result = referenceFrame(stream, 1);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.revolutionCells[0]));
}
BENCHMARK(BM_ReferenceDecode);

} // namespace

BENCHMARK_MAIN();
