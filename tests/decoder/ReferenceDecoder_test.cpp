#include <gtest/gtest.h>

#include <random>

#include "decoder/ByteFramer.h"
#include "decoder/CellBuilder.h"
#include "decoder/FluxConversion.h"
#include "decoder/ReferenceDecoder.h"
#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

namespace {

FluxTrack randomFlux(unsigned revolutions, uint32_t samplesPerRevolution, uint32_t tail, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> ticks(30, 110);
    FluxTrack track;
    track.sampleRate = 12'000'000;
    for (unsigned r = 0; r < revolutions; ++r) track.revolutionSamples.push_back(samplesPerRevolution + r);
    track.tailSamples = tail;
    std::vector<uint8_t> samples(revolutions * samplesPerRevolution + revolutions * (revolutions - 1) / 2 + tail);
    for (uint8_t& sample : samples) sample = uint8_t(ticks(random));
    track.samples = std::move(samples);
    return track;
}

// Stopping the conversion after the revolution to be framed must not
// change anything that framing that revolution, or asking for one that was
// never recorded, can see.
TEST(ConvertFixed, StoppedEarlyFramesTheSame)
{
    const FluxTrack track = randomFlux(3, 5'001, 777, 21);
    const CellStream full = convertFixed(track, 2e-6f).value();
    for (unsigned last = 1; last <= 4; ++last) {
        const CellStream partial = convertFixed(track, 2e-6f, last).value();
        ASSERT_EQ(partial.revolutionCells.size(), 3u) << last;
        for (unsigned revolution : {1u, 2u, 3u, 4u, 200u}) {
            if (revolution > last && revolution <= 3) continue;
            EXPECT_EQ(frameRevolution(partial, uint8_t(revolution)), frameRevolution(full, uint8_t(revolution)))
                << last << " " << revolution;
        }
        // The tail only when asked for more than the revolutions.
        if (last >= 4) {
            EXPECT_EQ(partial, full) << last;
        }
    }
    EXPECT_GT(frameRevolution(full, 2)->bytes.size(), 500u);

    // Only revolution numbers a framing can ask for stop the conversion.
    const FluxTrack many = randomFlux(256, 20, 30, 22);
    const CellStream all = convertFixed(many, 2e-6f, 0).value();
    for (unsigned last : {255u, 256u}) {
        EXPECT_EQ(convertFixed(many, 2e-6f, last), all) << last;
    }
}

// The packed conversion against the cell-by-cell one, over random sides
// whose intervals range from none to runs far longer than the packer's
// accumulator, at windows that make cells scarce or plentiful.
TEST(ConvertFixed, MatchesTheCellByCellReference)
{
    std::mt19937 random(31);
    const struct {
        uint32_t sampleRate;
        float window;
    } settings[] = {{12'000'000, 2e-6f}, {25'000'000, 1e-6f}, {1'000'000, 2e-6f}, {1'000'000, 1e-7f},
                    {300'000, 1e-7f},    {12'000'000, 0.0f},  {0, 2e-6f},         {12'000'000, -2e-6f}};
    for (const auto& setting : settings) {
        for (int round = 0; round < 20; ++round) {
            FluxTrack track;
            track.sampleRate = setting.sampleRate;
            const int revolutions = int(random() % 5);
            for (int r = 0; r < revolutions; ++r) track.revolutionSamples.push_back(uint32_t(random() % 300));
            track.tailSamples = uint32_t(random() % 40);
            size_t total = track.tailSamples;
            for (uint32_t count : track.revolutionSamples) total += count;
            const int maxTicks = round % 3 == 0 ? 256 : 110;
            std::vector<uint8_t> samples;
            for (size_t i = 0; i < total; ++i) samples.push_back(uint8_t(random() % unsigned(maxTicks)));
            track.samples = std::move(samples);
            const unsigned last = round % 4 == 0 ? 1 + random() % 3 : 0;

            const std::optional<CellStream> fast = convertFixed(track, setting.window, last);
            ASSERT_TRUE(fast.has_value());
            EXPECT_EQ(fast, referenceConvertFixed(track, setting.window, last)) << setting.sampleRate << " " << round;
        }
    }
}

// A stream full of what the framer must get right: gaps running into syncs
// at any phase, index marks, good and damaged fields, sync patterns inside
// fields, odd cells, random noise, and unformatted stretches with no
// transition at all, alone, right after syncs and inside a field.
std::vector<uint8_t> busyCells(std::mt19937& random, size_t pieces)
{
    CellBuilder stream;
    const auto bytes = [&](size_t count) {
        std::vector<uint8_t> result(count);
        for (uint8_t& byte : result) byte = uint8_t(random());
        return result;
    };
    for (size_t i = 0; i < pieces; ++i) {
        switch (random() % 11) {
        case 0: stream.raw("1").raw(std::string(random() % 16, '0')); break;
        case 1: stream.repeat(0x00, int(random() % 14)).syncs(int(random() % 4)); break;
        case 2: stream.repeat(0x00, 12).indexSyncs(int(1 + random() % 3)).mfm(0xFC); break;
        case 3: stream.repeat(0x00, 12).idField(uint8_t(random()), 0, uint8_t(random()), uint8_t(random() % 5),
                                               random() % 4 != 0); break;
        case 4: stream.repeat(0x00, 12).dataField(random() % 2 ? 0xFB : 0xF8, bytes(128u << (random() % 2)),
                                                 random() % 4 != 0); break;
        case 5: stream.pattern(random() % 2 ? 0x4489 : 0x5224); break;
        case 6: stream.mfm(bytes(random() % 40)); break;
        case 7: for (int c = int(random() % 64); c > 0; --c) stream.raw(random() % 2 ? "1" : "0"); break;
        case 8:
            stream.syncs(int(random() % 4)).raw(std::string(random() % 700, '0'));
            if (random() % 2) stream.mfm(0xFE).mfm(bytes(6));
            break;
        case 9:
            if (random() % 2) stream.repeat(0x00, 12).idField(1, 0, 1, uint8_t(random() % 2), true).repeat(0x4E, 22);
            stream.repeat(0x00, 12).syncs(3).mfm(random() % 2 ? 0xFB : 0xFE).raw(std::string(random() % 5000, '0'));
            break;
        default: stream.repeat(0x4E, int(random() % 30)); break;
        }
    }
    return stream.cells();
}

void expectSameFraming(const CellStream& stream, const std::string& what)
{
    for (unsigned revolution = 0; revolution <= stream.revolutionCells.size() + 1; ++revolution) {
        const std::optional<DecodedTrack> expected = referenceFrame(stream, uint8_t(revolution));
        const std::optional<DecodedTrack> actual = frameRevolution(stream, uint8_t(revolution));
        ASSERT_EQ(actual.has_value(), expected.has_value()) << what << " revolution " << revolution;
        if (!expected) continue;
        EXPECT_EQ(actual->bytes, expected->bytes) << what << " revolution " << revolution;
        EXPECT_EQ(actual->syncPositions, expected->syncPositions) << what << " revolution " << revolution;
        EXPECT_EQ(actual->fields, expected->fields) << what << " revolution " << revolution;
    }
}

// The byte-at-a-time framer against the cell-by-cell one.
TEST(ByteFramer, MatchesTheCellByCellReference)
{
    std::mt19937 random(41);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> cellBits = busyCells(random, 4 + random() % 40);
        CellStream stream;
        stream.cells = packCells(cellBits);
        stream.cells.push_back(0);
        // Revolutions of any length, not only whole bytes, so spans start
        // at any cell.
        uint64_t left = cellBits.size();
        while (left > 0 && random() % 4 != 0) {
            const uint32_t length = uint32_t(std::min<uint64_t>(left, random() % 3000));
            stream.revolutionCells.push_back(length);
            left -= length;
        }
        stream.tailCells = uint32_t(left);
        expectSameFraming(stream, "round " + std::to_string(round));
    }
}

// Empty stretches of every length around the 16 and 32 cells at which the
// framer starts to skip them, each ended by a lone transition at any phase.
TEST(ByteFramer, EmptyStretchesMatchTheReference)
{
    for (int lead = 0; lead < 80; ++lead) {
        for (int gap : {0, 1, 14, 15, 16, 17, 31, 32, 33, 47}) {
            CellBuilder stream;
            stream.syncs(lead % 3).raw(std::string(size_t(lead), '0')).raw("1").raw(std::string(size_t(gap), '0'));
            stream.raw("1").raw(std::string(40, '0')).syncs(3).mfm(0xFE).mfm({1, 0, 1, 1, 0x12, 0x34});
            CellStream cells;
            cells.cells = packCells(stream.cells());
            cells.cells.push_back(0);
            cells.tailCells = uint32_t(stream.cells().size());
            expectSameFraming(cells, "lead " + std::to_string(lead) + " gap " + std::to_string(gap));
        }
    }
}

// A real track's cells, shifted by every phase, and its flux decoded.
TEST(ByteFramer, EncodedTracksMatchTheReference)
{
    TrackLayout layout = layout16x256(3, 0, 17);
    findSector(layout, 2)->badDataCrc = true;
    findSector(layout, 4)->badIdCrc = true;
    findSector(layout, 6)->omitData = true;
    FluxOptions options;
    options.revolutions = 2;
    std::vector<uint32_t> lengths;
    const std::vector<uint8_t> cellBits = layoutCells(layout, options, &lengths);
    for (int phase = 0; phase < 16; ++phase) {
        std::vector<uint8_t> shifted(size_t(phase), 1);
        shifted.insert(shifted.end(), cellBits.begin(), cellBits.end());
        expectSameFraming(streamOf(shifted, {lengths[0] / 8 * 8, lengths[1] / 8 * 8}), "phase " + std::to_string(phase));
    }

    options.jitter = 0.15e-6;
    const FluxTrack flux = synthesizeFlux(layout, options);
    expectSameFraming(convertFixed(flux, 2e-6f).value(), "flux");
}

} // namespace
