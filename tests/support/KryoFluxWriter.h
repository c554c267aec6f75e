#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"

// KryoFlux streams, written block by block as the device sends them.

// Keeps the stream position (the count of in-stream bytes) that
// out-of-band blocks refer to.
class StreamBuilder {
public:
    // One flux interval in the shortest encoding the device would use.
    StreamBuilder& flux(uint32_t ticks);
    StreamBuilder& code(const std::vector<uint8_t>& inStream);
    StreamBuilder& outOfBand(uint8_t type, const std::vector<uint8_t>& body);
    StreamBuilder& info(const std::string& text);
    StreamBuilder& streamInfo(uint32_t at);
    StreamBuilder& index(uint32_t at, uint32_t sampleCounter);
    StreamBuilder& end(uint32_t result = 0) { return endAt(position, result); }
    // The stream end block naming this position, then the end-of-file block.
    StreamBuilder& endAt(uint32_t at, uint32_t result = 0);

    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};

std::vector<uint8_t> le32Bytes(uint32_t value);

// The device's usual sample clock.
constexpr double kKryoFluxSampleClock = 24'027'428.5714285;

// The test encoder's flux of one track side as a stream at the device's
// clock: an index pulse at the start of every revolution and one at its
// end, the tail after it. Times are carried over absolutely, so rounding
// never accumulates.
std::vector<uint8_t> kryoFluxStreamBytes(const KvtRecord& side);

// The file name the capture software gives a track side: trackNN.S.raw.
std::string kryoFluxStreamName(uint8_t track, uint8_t side);

// Writes every track side of the disk into the folder, one stream each.
void writeKryoFluxDisk(const std::string& folder, const DiskRecipe& disk);
