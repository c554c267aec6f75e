#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One KVT record as the tests think of it: the samples of each revolution
// and of the tail; the counts are derived from them.
struct KvtRecord {
    uint32_t sampleRate = 12'000'000;
    uint8_t track = 0;
    uint8_t side = 0;
    std::vector<std::vector<uint8_t>> revolutions;
    std::vector<uint8_t> tail;
};

// The bytes of one record, ready to be concatenated with others.
std::vector<uint8_t> kvtRecordBytes(const KvtRecord& record);

// A bare record header and counts, for hostile records whose counts do not
// match the samples that follow (append them yourself, or not at all).
std::vector<uint8_t> kvtHeaderBytes(uint32_t sampleRate, uint8_t track, uint8_t side,
                                    const std::vector<uint32_t>& revolutionCounts, uint32_t tailCount);

// Writes the records one after another into a file.
void writeKvtFile(const std::string& path, const std::vector<KvtRecord>& records);

void appendBytes(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes);
