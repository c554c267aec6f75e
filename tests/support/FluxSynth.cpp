#include "support/FluxSynth.h"

#include <algorithm>
#include <cmath>

#include "support/Random.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Cells stretched by 1 - wow * sin(2 pi c / L): the closed-form integral of
// that local cell time, so that a transition's time does not depend on
// summing every interval before it.
double nominalTime(double cell, const FluxOptions& options, double period)
{
    double cells = cell;
    if (options.wow != 0 && period > 0)
        cells += options.wow * period / kTwoPi * (std::cos(kTwoPi * cell / period) - 1.0);
    return cells * options.cellTime / (1.0 + options.speedError);
}

// Closely spaced transitions repel: a transition whose previous interval is
// shorter than its next one moves later, and the other way round; the full
// shift is reached for a 2-cell interval next to a 4-cell one.
double peakShiftOf(uint32_t before, uint32_t after, double amount)
{
    if (amount == 0 || before == 0 || after == 0) return 0;
    double push = 4.0 * (1.0 / before - 1.0 / after);
    return amount * std::clamp(push, -1.0, 1.0);
}

}  // namespace

FluxTrack cellsToFlux(const std::vector<uint8_t>& cells, const std::vector<uint32_t>& revolutionLengths,
                      const FluxOptions& options)
{
    std::vector<uint32_t> positions;
    positions.reserve(cells.size() / 2);
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]) positions.push_back(uint32_t(i));

    FluxTrack flux;
    flux.sampleRate = options.sampleRate;
    std::vector<uint8_t> samples;
    samples.reserve(positions.size());
    double period = revolutionLengths.empty() ? double(cells.size()) : double(revolutionLengths[0]);
    SplitMix64 random(mixSeed(options.seed, 0x6A6974746572));

    // A revolution turning at its own speed stretches the time from its
    // start, where the revolution before it left off.
    SplitMix64 speeds(mixSeed(options.seed, 0x7370656564));
    const auto variation = [&] { return options.speedVariation * (2.0 * speeds.uniform() - 1.0); };
    double stretch = 1.0 + options.speedError;
    stretch /= stretch + variation();
    double revolutionStartTime = 0;
    double revolutionStartNominal = 0;
    const auto timeOf = [&](double cell) {
        if (options.speedVariation == 0) return nominalTime(cell, options, period);
        return revolutionStartTime + (nominalTime(cell, options, period) - revolutionStartNominal) * stretch;
    };

    size_t revolution = 0;
    uint64_t revolutionEnd = revolutionLengths.empty() ? 0 : revolutionLengths[0];
    uint32_t countInSegment = 0;
    int64_t previousTick = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        uint32_t position = positions[i];
        while (revolution < revolutionLengths.size() && position >= revolutionEnd) {
            flux.revolutionSamples.push_back(countInSegment);
            countInSegment = 0;
            revolutionStartTime = timeOf(double(revolutionEnd));
            revolutionStartNominal = nominalTime(double(revolutionEnd), options, period);
            stretch = (1.0 + options.speedError) / (1.0 + options.speedError + variation());
            if (++revolution < revolutionLengths.size()) revolutionEnd += revolutionLengths[revolution];
        }
        double time = timeOf(position);
        if (i > 0 && i + 1 < positions.size())
            time += peakShiftOf(position - positions[i - 1], positions[i + 1] - position, options.peakShift) /
                    (1.0 + options.speedError);
        if (options.jitter != 0) time += options.jitter * random.gaussian();
        int64_t tick = std::llround(time * options.sampleRate);
        samples.push_back(uint8_t(std::clamp<int64_t>(tick - previousTick, 0, 255)));
        previousTick = tick;
        ++countInSegment;
    }
    while (revolution < revolutionLengths.size()) {
        flux.revolutionSamples.push_back(countInSegment);
        countInSegment = 0;
        ++revolution;
    }
    flux.tailSamples = countInSegment;
    flux.samples = std::move(samples);
    return flux;
}

std::vector<uint8_t> layoutCells(const TrackLayout& layout, const FluxOptions& options,
                                 std::vector<uint32_t>* revolutionLengths)
{
    std::vector<uint8_t> cells;
    bool previousDataBit = false;
    for (unsigned revolution = 1; revolution <= options.revolutions + 1; ++revolution) {
        size_t before = cells.size();
        previousDataBit =
            appendMfmCells(cells, trackBytes(layout, revolution, options.seed), previousDataBit);
        if (revolution > options.revolutions) {
            cells.resize(std::min(cells.size(), before + options.tailCells));
        } else if (revolutionLengths) {
            revolutionLengths->push_back(uint32_t(cells.size() - before));
        }
    }
    return cells;
}

FluxTrack synthesizeFlux(const TrackLayout& layout, const FluxOptions& options)
{
    std::vector<uint32_t> lengths;
    std::vector<uint8_t> cells = layoutCells(layout, options, &lengths);
    return cellsToFlux(cells, lengths, options);
}

KvtRecord kvtRecordFromFlux(const FluxTrack& flux, uint8_t track, uint8_t side)
{
    KvtRecord record;
    record.sampleRate = flux.sampleRate;
    record.track = track;
    record.side = side;
    auto next = flux.samples.begin();
    for (uint32_t count : flux.revolutionSamples) {
        record.revolutions.emplace_back(next, next + count);
        next += count;
    }
    record.tail.assign(next, flux.samples.end());
    return record;
}
