#pragma once

// The decoder's stages written the plain way, one cell at a time, exactly
// as the rules read. The tests hold the fast stages to these results.

#include <algorithm>
#include <numeric>
#include <optional>

#include "decoder/AddressMarkParser.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "decoder/IndexCrossing.h"

// The stream convertFixed gives; no stream when the side needs more than
// kMaxCells.
inline std::optional<CellStream> referenceConvertFixed(const FluxTrack& track, float window,
                                                       unsigned lastRevolution = 255)
{
    const float factor = cellFactor(track.sampleRate, window);
    uint64_t total = 0;
    for (uint8_t sample : track.samples) total += sampleCells(factor, sample);
    if (total > kMaxCells) return std::nullopt;

    CellStream stream;
    uint32_t pendingBits = 0;
    uint32_t pendingCount = 0;
    uint32_t segmentCells = 0;
    const auto appendCell = [&](uint32_t cell) {
        pendingBits = (pendingBits << 1) | cell;
        if (++pendingCount == 8) {
            stream.cells.push_back(uint8_t(pendingBits));
            pendingCount = 0;
            segmentCells += 8;
        }
    };
    size_t next = 0;
    const auto convertSegment = [&](uint64_t count) {
        const size_t end = next + size_t(std::min<uint64_t>(count, track.samples.size() - next));
        for (; next < end; ++next) {
            const uint64_t n = sampleCells(factor, track.samples[next]);
            for (uint64_t i = 0; i < n; ++i) appendCell(i == 0 ? 1 : 0);
        }
        const uint32_t packed = segmentCells;
        segmentCells = 0;
        return packed;
    };
    const size_t revolutions = track.revolutionSamples.size();
    const bool everything = lastRevolution == 0 || lastRevolution >= 255 || lastRevolution > revolutions;
    const size_t converted = everything ? revolutions : lastRevolution;
    for (size_t r = 0; r < converted; ++r) stream.revolutionCells.push_back(convertSegment(track.revolutionSamples[r]));
    stream.revolutionCells.resize(revolutions, 0);
    if (everything) stream.tailCells = convertSegment(track.tailSamples);
    stream.cells.push_back(uint8_t(pendingBits << (8 - pendingCount)));
    return stream;
}

// Frames the revolution cell by cell with a 16-bit shift register, as
// frameRevolution does, with the same parser.
inline std::optional<DecodedTrack> referenceFrame(const CellStream& stream, uint8_t revolution)
{
    const std::vector<uint32_t>& revolutionCells = stream.revolutionCells;
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
    } else {
        const uint8_t index = uint8_t(revolution - 1);
        if (index >= revolutionCells.size()) return std::nullopt;
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + index, uint64_t(0));
        length = revolutionCells[index];
    }
    DecodedTrack result;
    const uint64_t available = stream.cells.size() * uint64_t(8);
    length = std::min(length, available > start ? available - start : 0);

    AddressMarkParser parser;
    uint32_t history = 0; // the last 32 cells, newest in bit 0
    uint8_t accumulator = 0;
    unsigned counter = 0;
    int32_t pendingFieldBytes = 0;
    IndexCrossing crossing;
    bool readingOn = false;
    bool sectorDone = false;
    uint64_t end = length;
    for (uint64_t index = 0;; ++index) {
        if (index == end || sectorDone) {
            // Past the revolution's end the sector it ends in is read on,
            // through the same rules.
            if (readingOn || revolution == 0 || !crossing.begin(parser, result)) break;
            readingOn = true;
            const uint64_t counted =
                std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
            const uint64_t streamEnd = std::min(counted, available) - start;
            end = std::min(streamEnd, index - counter + 16 * IndexCrossing::kMostBytes);
            result.cutShort = end == streamEnd;
            if (index >= end) break;
        }
        const uint64_t cellNumber = start + index;
        const uint32_t cell = (stream.cells[cellNumber / 8] >> (7 - cellNumber % 8)) & 1;
        history = (history << 1) | cell;
        if (counter % 2 == 1) accumulator = uint8_t((accumulator << 1) | cell);
        ++counter;

        const uint16_t shiftRegister = uint16_t(history);
        bool sync = false;
        if (pendingFieldBytes == 0) {
            if (shiftRegister == 0x4489) {
                sync = true;
                accumulator = 0xA1;
            } else if (shiftRegister == 0x5224 && (counter == 16 || uint16_t(history >> 16) == 0x5224)) {
                sync = true;
                accumulator = 0xC2;
            }
        }
        if (!sync && counter != 16) continue;

        if (sync) result.syncPositions.push_back(uint16_t(result.bytes.size()));
        result.bytes.push_back(accumulator);
        if (pendingFieldBytes != 0) --pendingFieldBytes;
        const SectorField* field = parser.feed(accumulator, sync, int32_t(index) - 15,
                                               int32_t(result.bytes.size()), pendingFieldBytes);
        if (field != nullptr) result.fields.push_back(*field);
        if (readingOn) sectorDone = !crossing.onByte(parser, result, field != nullptr);
        counter = 0;
    }
    if (readingOn) {
        result.cutShort = result.cutShort && !sectorDone;
        crossing.finish(result);
    }
    return result;
}
