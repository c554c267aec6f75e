#include "BenchTrack.h"

#include <cstdint>
#include <random>
#include <vector>

#include "decoder/Crc16.h"

namespace {

class MfmCells {
public:
    void byte(uint8_t value)
    {
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (value >> bit) & 1;
            cell(!last_ && !data);
            cell(data);
        }
    }
    void bytes(uint8_t value, int count)
    {
        for (int i = 0; i < count; ++i) byte(value);
    }
    void raw(uint16_t pattern)
    {
        for (int bit = 15; bit >= 0; --bit) cell((pattern >> bit) & 1);
    }
    void field(const std::vector<uint8_t>& content)
    {
        bytes(0x00, 12);
        for (int i = 0; i < 3; ++i) raw(0x4489);
        const uint8_t a1[3] = {0xA1, 0xA1, 0xA1};
        const uint16_t crc = crc16Update(content.data(), uint16_t(content.size()), crc16Update(a1, 3, 0xFFFF));
        for (uint8_t value : content) byte(value);
        byte(uint8_t(crc >> 8));
        byte(uint8_t(crc));
    }
    const std::vector<bool>& cells() const { return cells_; }

private:
    void cell(bool value)
    {
        cells_.push_back(value);
        last_ = value;
    }
    std::vector<bool> cells_;
    bool last_ = false;
};

std::vector<bool> trackCells(std::mt19937& random)
{
    MfmCells track;
    track.bytes(0x4E, 80);
    track.bytes(0x00, 12);
    for (int i = 0; i < 3; ++i) track.raw(0x5224);
    track.byte(0xFC);
    track.bytes(0x4E, 50);
    for (uint8_t sector = 1; sector <= 16; ++sector) {
        track.field({0xFE, 5, 0, sector, 1});
        track.bytes(0x4E, 22);
        std::vector<uint8_t> data{0xFB};
        for (int i = 0; i < 256; ++i) data.push_back(uint8_t(random()));
        track.field(data);
        track.bytes(0x4E, 54);
    }
    while (track.cells().size() < 100'000) track.byte(0x4E);
    return track.cells();
}

} // namespace

FluxTrack benchTrack()
{
    buildCrcTable();
    std::mt19937 random(1);
    std::normal_distribution<double> jitter(0.0, 1.5);
    FluxTrack flux;
    flux.sampleRate = 12'000'000;
    const double ticksPerCell = 24.0; // 2 microseconds at 12 MHz
    for (int revolution = 0; revolution < 5; ++revolution) {
        const std::vector<bool> cells = trackCells(random);
        uint32_t count = 0;
        int run = 0;
        for (bool cell : cells) {
            ++run;
            if (!cell) continue;
            flux.samples.push_back(uint8_t(std::lround(run * ticksPerCell + jitter(random))));
            ++count;
            run = 0;
        }
        flux.revolutionSamples.push_back(count);
    }
    for (int i = 0; i < 500; ++i) flux.samples.push_back(uint8_t(72 + int(jitter(random))));
    flux.tailSamples = 500;
    return flux;
}
