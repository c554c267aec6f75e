#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decoder/DecodedTrack.h"
#include "decoder/PllSettings.h"
#include "decoder/SectorField.h"
#include "loaders/FluxTrack.h"

// The per-track-side working object of flux decoding: flux -> packed cells
// (convertFlux), cells -> bytes and syncs (decode), bytes -> fields
// (parseByte). Created fresh for every track side.
class TrackDecoder {
public:
    // No stream may hold more cells than this (8 MiB packed): a window so
    // small that the side would need more is refused by convertFlux. It is
    // still some 60 times what 255 revolutions of a high-density side need.
    static constexpr uint64_t kMaxCells = uint64_t(1) << 26;

    // Builds the packed cell stream of the side: one segment per
    // revolution, the tail's segment, and a last byte with the cells still
    // pending. Always starts afresh; without a track it changes nothing.
    //
    // lastRevolution limits the work to what decode(lastRevolution) reads:
    // a segment depends only on the samples up to its own revolution, so
    // revolutions after lastRevolution and the tail are not converted.
    // Their entries in revolutionCells are 0, so decode still tells which
    // revolutions exist, and decode of lastRevolution, of any revolution
    // before it, or of one that was not recorded gives exactly what a full
    // conversion gives. 0, which decode reads as the whole stream, and 255
    // or more (the default) convert everything.
    //
    // Returns false, leaving an empty stream (no bytes, no revolutions),
    // when the whole side would need more than kMaxCells cells; the
    // refusal looks at every sample, whatever lastRevolution says.
    bool convertFlux(const FluxTrack* track, float window, unsigned lastRevolution = 255);

    // Frames revolution k (1 upward), or the whole stream for 0; no result
    // when the revolution was not recorded.
    std::optional<DecodedTrack> decode(uint8_t revolution);

    // The same stream as convertFlux (segments, counts, lastRevolution and
    // the refusal alike), but each interval is measured by a clock that
    // follows the flux: phase and period corrected after every transition,
    // the period held within the settings' band around window, so off-speed
    // and wobbling captures still give whole cells. The refusal uses a
    // bound on the cells (the shortest period the band allows), not the
    // exact count.
    bool convertFluxPll(const FluxTrack* track, float window, const PllSettings& settings,
                        unsigned lastRevolution = 255);

    void resetParser();

    // Returns the field this byte completed, valid until the next call;
    // nullptr when the byte completed none.
    const SectorField* parseByte(uint8_t byte, bool sync, int32_t& pendingFieldBytes, int32_t bitPosition,
                                 int32_t byteOffset);

    // The cell factor F: cells per tick, as single precision.
    static float cellFactor(uint32_t sampleRate, float window);

    // The cell count of one sample of `ticks` ticks: F * ticks rounded to
    // the nearest integer, halves upward; 0 when F is not finite or not
    // positive. Counts above kMaxCells are reported as kMaxCells + 1, which
    // is enough to refuse any track that holds such a sample.
    static uint64_t sampleCells(float factor, uint8_t ticks);

    uint32_t pendingCount = 0;
    uint32_t pendingBits = 0;
    uint32_t segmentCells = 0;
    uint32_t parserState = 0;
    int32_t fieldCountdown = 0;
    uint16_t crc = 0;
    SectorField currentField;
    std::vector<uint8_t> cells;
    std::vector<uint32_t> revolutionCells;
    uint32_t tailCells = 0;

private:
    // Empties the cell stream and its counters; both conversions start so.
    void resetStream();

    // Stores the CRC of a finished field, its last byte being the low CRC byte.
    void completeField(uint8_t lastCrcByte);
};
