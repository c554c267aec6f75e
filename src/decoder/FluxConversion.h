#pragma once

#include <cstdint>
#include <optional>

#include "decoder/CellStream.h"
#include "core/PllSettings.h"
#include "core/FluxTrack.h"

// Flux to cells: the first stage of decoding a track side.

// No stream may hold more cells than this (8 MiB packed): a window so small
// that the side would need more is refused. It is still some 60 times what
// 255 revolutions of a high-density side need.
constexpr uint64_t kMaxCells = uint64_t(1) << 26;

// The cell stream of the side, each interval rounded on its own to whole
// bit windows.
//
// lastRevolution limits the work to what framing revolution lastRevolution
// reads: a segment depends only on the samples up to its own revolution, so
// revolutions after lastRevolution and the tail are not converted. Their
// entries in revolutionCells are 0, so the stream still tells which
// revolutions exist, and framing lastRevolution, any revolution before it,
// or one that was not recorded gives exactly what a full conversion gives,
// short of a sector that runs on past lastRevolution's end (the framer
// says so in cutShort, and a conversion one revolution further reads it).
// 0, which the framer reads as the whole stream, and 255 or more (the
// default) convert everything, and so does any number past the last
// revolution.
//
// No stream when the whole side would need more than kMaxCells cells; the
// refusal looks at every sample, whatever lastRevolution says.
std::optional<CellStream> convertFixed(const FluxTrack& track, float window, unsigned lastRevolution = 255);

// The same stream as convertFixed (segments, counts, lastRevolution and the
// refusal alike), but each interval is measured by a clock that follows the
// flux: phase and period corrected after every transition, the period held
// within the settings' band around window, so off-speed and wobbling
// captures still give whole cells. The refusal uses a bound on the cells
// (the shortest period the band allows), not the exact count.
std::optional<CellStream> convertAdaptive(const FluxTrack& track, float window, const PllSettings& settings,
                                          unsigned lastRevolution = 255);

// The cell factor F: cells per tick, as single precision.
float cellFactor(uint32_t sampleRate, float window);

// The cell count of one sample of `ticks` ticks: F * ticks rounded to the
// nearest integer, halves upward; 0 when F is not finite or not positive.
// Counts above kMaxCells are reported as kMaxCells + 1, which is enough to
// refuse any track that holds such a sample.
uint64_t sampleCells(float factor, uint8_t ticks);
