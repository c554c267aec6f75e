#include "support/KryoFluxWriter.h"

#include <cmath>
#include <cstdio>

#include "support/TempDir.h"

std::vector<uint8_t> le32Bytes(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

StreamBuilder& StreamBuilder::flux(uint32_t ticks)
{
    for (; ticks >= 0x10000; ticks -= 0x10000) code({0x0B});
    if (ticks >= 0x0E && ticks <= 0xFF) return code({uint8_t(ticks)});
    if (ticks < 0x800) return code({uint8_t(ticks >> 8), uint8_t(ticks)});
    return code({0x0C, uint8_t(ticks >> 8), uint8_t(ticks)});
}

StreamBuilder& StreamBuilder::code(const std::vector<uint8_t>& inStream)
{
    bytes.insert(bytes.end(), inStream.begin(), inStream.end());
    position += uint32_t(inStream.size());
    return *this;
}

StreamBuilder& StreamBuilder::outOfBand(uint8_t type, const std::vector<uint8_t>& body)
{
    bytes.insert(bytes.end(), {0x0D, type, uint8_t(body.size()), uint8_t(body.size() >> 8)});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
}

StreamBuilder& StreamBuilder::info(const std::string& text)
{
    std::vector<uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    return outOfBand(0x04, body);
}

StreamBuilder& StreamBuilder::streamInfo(uint32_t at)
{
    std::vector<uint8_t> body = le32Bytes(at);
    appendBytes(body, le32Bytes(1));
    return outOfBand(0x01, body);
}

StreamBuilder& StreamBuilder::index(uint32_t at, uint32_t sampleCounter)
{
    std::vector<uint8_t> body = le32Bytes(at);
    appendBytes(body, le32Bytes(sampleCounter));
    appendBytes(body, le32Bytes(0));
    return outOfBand(0x02, body);
}

StreamBuilder& StreamBuilder::endAt(uint32_t at, uint32_t result)
{
    std::vector<uint8_t> body = le32Bytes(at);
    appendBytes(body, le32Bytes(result));
    outOfBand(0x03, body);
    bytes.insert(bytes.end(), {0x0D, 0x0D, 0x0D, 0x0D});
    return *this;
}

std::vector<uint8_t> kryoFluxStreamBytes(const KvtRecord& side)
{
    StreamBuilder stream;
    stream.info("sck=24027428.5714285, ick=3003428.5714285");
    const double scale = kKryoFluxSampleClock / side.sampleRate;
    uint64_t sampleTime = 0, streamTime = 0;
    // A pulse's counter is the ticks since the last transition; a
    // revolution ends on a transition, so the pulse lies on it.
    auto carry = [&](const std::vector<uint8_t>& samples) {
        for (uint8_t sample : samples) {
            sampleTime += sample;
            const uint64_t end = uint64_t(std::llround(double(sampleTime) * scale));
            if (end == streamTime) continue;
            stream.flux(uint32_t(end - streamTime));
            streamTime = end;
        }
    };
    for (const auto& revolution : side.revolutions) {
        stream.index(stream.position, 0);
        carry(revolution);
    }
    stream.index(stream.position, 0);
    carry(side.tail);
    return stream.end().bytes;
}

std::string kryoFluxStreamName(uint8_t track, uint8_t side)
{
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.%u.raw", unsigned(track), unsigned(side));
    return name;
}

void writeKryoFluxDisk(const std::string& folder, const DiskRecipe& disk)
{
    for (const KvtRecord& side : diskRecords(disk))
        writeFileBytes(folder + "/" + kryoFluxStreamName(side.track, side.side), kryoFluxStreamBytes(side));
}
