#include "support/KvtWriter.h"

#include "support/TempDir.h"

namespace {

void appendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

void appendBytes(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> kvtHeaderBytes(uint32_t sampleRate, uint8_t track, uint8_t side,
                                    const std::vector<uint32_t>& revolutionCounts, uint32_t tailCount)
{
    std::vector<uint8_t> out = {'K', 'V', 'T', '0'};
    appendLe32(out, sampleRate);
    out.push_back(track);
    out.push_back(side);
    out.push_back(uint8_t(revolutionCounts.size()));
    for (uint32_t count : revolutionCounts) appendLe32(out, count);
    appendLe32(out, tailCount);
    return out;
}

std::vector<uint8_t> kvtRecordBytes(const KvtRecord& record)
{
    std::vector<uint32_t> counts;
    for (const auto& revolution : record.revolutions) counts.push_back(uint32_t(revolution.size()));
    std::vector<uint8_t> out =
        kvtHeaderBytes(record.sampleRate, record.track, record.side, counts, uint32_t(record.tail.size()));
    for (const auto& revolution : record.revolutions) appendBytes(out, revolution);
    appendBytes(out, record.tail);
    return out;
}

void writeKvtFile(const std::string& path, const std::vector<KvtRecord>& records)
{
    std::vector<uint8_t> bytes;
    for (const KvtRecord& record : records) appendBytes(bytes, kvtRecordBytes(record));
    writeFileBytes(path, bytes);
}
