#include <gtest/gtest.h>

#include <random>

#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"

namespace {

FluxTrack randomFlux(unsigned revolutions, uint32_t samplesPerRevolution, uint32_t tail, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> ticks(30, 110);
    FluxTrack track;
    track.sampleRate = 12'000'000;
    for (unsigned r = 0; r < revolutions; ++r) track.revolutionSamples.push_back(samplesPerRevolution + r);
    track.tailSamples = tail;
    track.samples.resize(revolutions * samplesPerRevolution + revolutions * (revolutions - 1) / 2 + tail);
    for (uint8_t& sample : track.samples) sample = uint8_t(ticks(random));
    return track;
}

// Stopping the conversion after the revolution to be decoded must not
// change anything that decoding that revolution, or asking for one that
// was never recorded, can see.
TEST(TrackDecoder, ConversionStoppedEarlyDecodesTheSame)
{
    buildCrcTable();
    const FluxTrack track = randomFlux(3, 5'001, 777, 21);
    TrackDecoder full;
    ASSERT_TRUE(full.convertFlux(&track, 2e-6f));
    for (unsigned last = 1; last <= 4; ++last) {
        TrackDecoder partial;
        ASSERT_TRUE(partial.convertFlux(&track, 2e-6f, last));
        ASSERT_EQ(partial.revolutionCells.size(), 3u) << last;
        for (unsigned revolution : {1u, 2u, 3u, 4u, 200u}) {
            if (revolution > last && revolution <= 3) continue;
            EXPECT_EQ(partial.decode(uint8_t(revolution)), full.decode(uint8_t(revolution)))
                << last << " " << revolution;
        }
        if (last >= 3) {
            EXPECT_EQ(partial.cells, full.cells) << last;
            EXPECT_EQ(partial.decode(0), full.decode(0)) << last;
        }
    }
    EXPECT_GT(full.decode(2)->bytes.size(), 500u);

    // Only revolution numbers a decode can ask for stop the conversion.
    const FluxTrack many = randomFlux(256, 20, 30, 22);
    TrackDecoder all;
    ASSERT_TRUE(all.convertFlux(&many, 2e-6f, 0));
    for (unsigned last : {255u, 256u}) {
        TrackDecoder partial;
        ASSERT_TRUE(partial.convertFlux(&many, 2e-6f, last));
        EXPECT_EQ(partial.cells, all.cells) << last;
        EXPECT_EQ(partial.tailCells, all.tailCells) << last;
    }
}

} // namespace
