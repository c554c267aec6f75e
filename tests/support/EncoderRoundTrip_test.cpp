// The encoder's drive imperfections and per-revolution damage, read back by
// the real decoder: what the dumps claim to contain must be what decodes.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/DiskSynth.h"

namespace {

std::vector<DecodedTrack> decodeAll(const FluxTrack& flux, float window)
{
    const std::optional<CellStream> stream = convertFixed(flux, window);
    EXPECT_TRUE(stream.has_value());
    std::vector<DecodedTrack> revolutions;
    for (unsigned k = 1; stream && k <= flux.revolutionSamples.size(); ++k)
        revolutions.push_back(*frameRevolution(*stream, uint8_t(k)));
    return revolutions;
}

// The sector numbers whose data field decoded with a good or a bad CRC.
std::set<int> dataSectors(const DecodedTrack& track, bool good)
{
    std::set<int> sectors;
    for (const SectorField& field : track.fields)
        if (field.mark != kIdMark && field.crcOk == good) sectors.insert(field.sector);
    return sectors;
}

std::set<int> range(int first, int last)
{
    std::set<int> numbers;
    for (int n = first; n <= last; ++n) numbers.insert(n);
    return numbers;
}

TEST(EncoderRoundTrip, DriveImperfectionsWithinTheWindowStillDecode)
{
    struct Case {
        const char* name;
        void (*drive)(FluxOptions&);
    };
    const Case cases[] = {
        {"peak shift", [](FluxOptions& o) { o.peakShift = 250e-9; }},
        {"25 MHz sample clock", [](FluxOptions& o) { o.sampleRate = 25'000'000; }},
        {"slow drive with wow and jitter",
         [](FluxOptions& o) {
             o.speedError = -0.015;
             o.wow = 0.01;
             o.jitter = 80e-9;
             o.peakShift = 80e-9;
         }},
    };
    for (const Case& c : cases) {
        FluxOptions options;
        options.revolutions = 2;
        c.drive(options);
        for (const DecodedTrack& track : decodeAll(synthesizeFlux(layout16x256(12, 1), options), 2e-6f)) {
            EXPECT_EQ(dataSectors(track, true), range(1, 16)) << c.name;
            EXPECT_EQ(track.fields.size(), 32u) << c.name;
        }
    }
}

TEST(EncoderRoundTrip, PerRevolutionDamageShowsOnlyOnItsRevolution)
{
    DiskRecipe disk;
    disk.weakPerRevolution = true;
    disk.defects = {{SectorDefect::Weak, 5, 0, 16}};
    TrackLayout layout = diskTrackLayout(disk, 5, 0);
    std::vector<DecodedTrack> revolutions = decodeAll(synthesizeFlux(layout, disk.flux), 2e-6f);
    ASSERT_EQ(revolutions.size(), 5u);

    std::set<int> lostOnce;
    std::set<std::string> weakReads;
    for (const DecodedTrack& track : revolutions) {
        std::set<int> bad = dataSectors(track, false);
        ASSERT_EQ(bad.size(), 2u);
        EXPECT_EQ(bad.count(16), 1u) << "the weak sector is bad on every revolution";
        bad.erase(16);
        lostOnce.insert(*bad.begin());
        for (const SectorField& field : track.fields)
            if (field.mark != kIdMark && field.sector == 16) weakReads.insert(std::string(field.data.begin(), field.data.end()));
    }
    EXPECT_EQ(lostOnce.size(), 5u) << "each revolution loses another sector";
    EXPECT_EQ(weakReads.size(), 5u) << "the weak sector reads differently every time";
}

TEST(EncoderRoundTrip, DecodedCellsAreTheEncodedCells)
{
    FluxOptions options;
    options.revolutions = 2;
    options.jitter = 150e-9;
    std::vector<uint32_t> lengths;
    std::vector<uint8_t> cells = layoutCells(layout16x256(7, 1), options, &lengths);
    FluxTrack flux = cellsToFlux(cells, lengths, options);

    const CellStream stream = convertFixed(flux, 2e-6f).value();
    ASSERT_EQ(stream.revolutionCells.size(), 2u);
    // A transition's cell is written only when the next one arrives, so the
    // decoded stream stops at the last transition; up to there it must be
    // the encoded stream, cell for cell, and each revolution's segment
    // lags its true start by less than a byte.
    size_t compared = (stream.revolutionCells[0] + stream.revolutionCells[1] + stream.tailCells) / 8;
    std::vector<uint8_t> expected = packCells(cells);
    std::vector<uint8_t> decoded = stream.cells;
    ASSERT_GE(decoded.size(), compared);
    expected.resize(compared);
    decoded.resize(compared);
    EXPECT_EQ(decoded, expected);
    EXPECT_NEAR(double(stream.revolutionCells[0]), double(lengths[0]), 8.0);
}

}  // namespace
