#include "decoder/AmigaSectors.h"

#include <gtest/gtest.h>

#include "decoder/CellBuilder.h"
#include "support/AmigaDisk.h"
#include "support/MfmEncoder.h"

namespace {

// Track side (cylinder, head) of a test disk as cells, one a byte.
std::vector<uint8_t> trackCells(const AmigaDiskRecipe& disk, uint8_t cylinder, uint8_t head)
{
    return mfmCells(amigaTrackBytes(disk, amigaDiskImage(disk), cylinder, head));
}

std::vector<uint8_t> sectorData(const AmigaDiskRecipe& disk, uint8_t cylinder, uint8_t head, unsigned sector)
{
    const std::vector<uint8_t> image = amigaDiskImage(disk);
    const auto first = image.begin() + long(((cylinder * 2u + head) * amigaSectorCount(disk) + sector) * 512);
    return std::vector<uint8_t>(first, first + 512);
}

TEST(AmigaChecksum, XorsTheStoredHalvesOfEveryLong)
{
    struct Case {
        std::vector<uint32_t> longs;
        uint32_t checksum;
    };
    const Case cases[] = {
        {{}, 0},
        {{0xFFFFFFFF}, 0},           // both halves 0x55555555
        {{0xAAAAAAAA}, 0x55555555},  // all in the odd half
        {{0x80000001}, 0x40000001},  // bit 31 lands in the odd half's top data cell
        {{0x80000001, 0x00000002}, 0x40000000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.checksum, amigaChecksum(c.longs));
    for (uint32_t value : {0u, 0xFFFFFFFFu, 0x12345678u, 0xA5A5A5A5u, 0x80000001u})
        EXPECT_EQ(value, amigaJoin(amigaOddHalf(value), amigaEvenHalf(value)));
}

TEST(AmigaSectors, ReadsEverySectorOfAWrittenTrack)
{
    for (bool highDensity : {false, true}) {
        AmigaDiskRecipe disk;
        disk.highDensity = highDensity;
        const std::vector<uint8_t> cells = trackCells(disk, 20, 1);
        const std::vector<AmigaSector> sectors = decodeAmigaSectors(streamOf(cells, {uint32_t(cells.size())}), 1);
        const unsigned count = amigaSectorCount(disk);
        ASSERT_EQ(sectors.size(), count) << highDensity;
        for (unsigned s = 0; s < count; ++s) {
            const AmigaSector& sector = sectors[s];
            EXPECT_TRUE(sector.good()) << s;
            EXPECT_EQ(sector.format, 0xFF);
            EXPECT_EQ(sector.track, 41);
            EXPECT_EQ(sector.sector, s);
            EXPECT_EQ(sector.sectorsToGap, count - s);
            EXPECT_EQ(sector.label, (std::array<uint8_t, 16>{}));
            EXPECT_EQ(sector.data, sectorData(disk, 20, 1, s)) << s;
        }
    }
}

// The header checksum covers the label as well as the header long: a label
// of ones and zeros in both halves of every long comes back as written, and
// the checksum holds only over both.
TEST(AmigaSectors, TheHeaderChecksumCoversTheLabel)
{
    AmigaDiskRecipe disk;
    disk.label = {0x12345678, 0x9ABCDEF0, 0x80000001, 0x00C0FFEE};
    disk.defects = {{AmigaDefect::BadHeader, 0, 0, 4}};
    const std::vector<uint8_t> cells = trackCells(disk, 0, 0);
    const std::vector<AmigaSector> sectors = decodeAmigaSectors(streamOf(cells, {uint32_t(cells.size())}), 1);
    ASSERT_EQ(sectors.size(), 11u);
    const std::array<uint8_t, 16> label = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                           0x80, 0x00, 0x00, 0x01, 0x00, 0xC0, 0xFF, 0xEE};
    for (const AmigaSector& sector : sectors) {
        SCOPED_TRACE(int(sector.sector));
        EXPECT_EQ(sector.label, label);
        EXPECT_EQ(sector.headerOk(), sector.sector != 4);
    }
}

TEST(AmigaSectors, TellsEachKindOfDamage)
{
    AmigaDiskRecipe disk;
    disk.defects = {{AmigaDefect::BadData, 3, 0, 2},
                    {AmigaDefect::BadHeader, 3, 0, 5},
                    {AmigaDefect::Missing, 3, 0, 7},
                    {AmigaDefect::WrongTrack, 3, 0, 9, 12}};
    const std::vector<uint8_t> cells = trackCells(disk, 3, 0);
    const std::vector<AmigaSector> sectors = decodeAmigaSectors(streamOf(cells, {uint32_t(cells.size())}), 1);
    ASSERT_EQ(sectors.size(), 10u);
    for (const AmigaSector& sector : sectors) {
        if (sector.cellPosition == sectors[5].cellPosition) {
            // Sector 5's header fails its checksum, so it names nothing.
            EXPECT_FALSE(sector.headerOk());
            continue;
        }
        EXPECT_TRUE(sector.headerOk()) << int(sector.sector);
        EXPECT_EQ(sector.dataOk(), sector.sector != 2) << int(sector.sector);
        EXPECT_EQ(sector.track, sector.sector == 9 ? 12 : 6) << int(sector.sector);
        EXPECT_EQ(sector.data, sectorData(disk, 3, 0, sector.sector)) << int(sector.sector);
        EXPECT_NE(sector.sector, 7);
    }
}

TEST(AmigaSectors, ASectorAcrossTheIndexBelongsToTheRevolutionItsSyncsStartIn)
{
    AmigaDiskRecipe disk;
    // The track starts in the middle of sector 4, two turns recorded.
    disk.rotation = 60 + 4 * 544 + 300;
    const std::vector<uint8_t> one = trackCells(disk, 0, 0);
    std::vector<uint8_t> cells = one;
    cells.insert(cells.end(), one.begin(), one.end());
    const uint32_t turn = uint32_t(one.size());
    const CellStream stream = streamOf(cells, {turn, turn});
    const std::vector<AmigaSector> first = decodeAmigaSectors(stream, 1);
    ASSERT_EQ(first.size(), 11u);
    // Sectors 5 to 10, then 0 to 4 whose end lies in the next turn.
    EXPECT_EQ(first.front().sector, 5);
    EXPECT_EQ(first.back().sector, 4);
    EXPECT_TRUE(first.back().good());
    EXPECT_GT(uint64_t(first.back().cellPosition) + 8640, turn);
    // The last turn's sector 4 is cut short by the end of the stream.
    const std::vector<AmigaSector> second = decodeAmigaSectors(stream, 2);
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(second.back().sector, 3);
    EXPECT_TRUE(decodeAmigaSectors(stream, 3).empty());
}

TEST(AmigaSectors, AThirdSyncWordIsNoPartOfTheHeader)
{
    AmigaDiskRecipe disk;
    std::vector<TrackByte> bytes = amigaTrackBytes(disk, amigaDiskImage(disk), 0, 0);
    // The first sector's 00 00 A1 A1 start at byte 60: one more sync word.
    bytes.insert(bytes.begin() + 62, TrackByte{0xA1, true});
    const std::vector<uint8_t> cells = mfmCells(bytes);
    const std::vector<AmigaSector> sectors = decodeAmigaSectors(streamOf(cells, {uint32_t(cells.size())}), 1);
    ASSERT_FALSE(sectors.empty());
    EXPECT_TRUE(sectors.front().good());
    EXPECT_EQ(sectors.front().sector, 0);
}

// Long stretches of empty cells are passed over a byte or eight at a time;
// a track behind one is found at every bit alignment, in the first
// revolution as in a later one.
TEST(AmigaSectors, ATrackBehindALongEmptyStretchIsFoundAtEveryAlignment)
{
    AmigaDiskRecipe disk;
    // The track from the first sector's sync words on, so that they follow
    // the empty cells at once.
    std::vector<uint8_t> track = trackCells(disk, 3, 0);
    track.erase(track.begin(), track.begin() + decodeAmigaSectors(streamOf(track, {uint32_t(track.size())}), 1)
                                                       .at(0)
                                                       .cellPosition -
                                                   32);
    const int32_t first = 32;
    for (uint32_t empty : {0u, 1u, 7u, 8u, 31u, 32u, 36u, 63u, 64u, 65u, 100u, 1000u, 4093u}) {
        for (uint32_t before : {0u, 5u, 8u}) {
            std::vector<uint8_t> cells(before, 0);
            cells.insert(cells.end(), empty, 0);
            cells.insert(cells.end(), track.begin(), track.end());
            const uint32_t second = uint32_t(cells.size()) - before;
            const std::vector<AmigaSector> sectors = before == 0
                                                         ? decodeAmigaSectors(streamOf(cells, {second}), 1)
                                                         : decodeAmigaSectors(streamOf(cells, {before, second}), 2);
            ASSERT_EQ(sectors.size(), 11u) << empty << " " << before;
            EXPECT_EQ(sectors.front().data, sectorData(disk, 3, 0, 0)) << empty << " " << before;
            EXPECT_EQ(sectors.front().cellPosition, first + int32_t(empty)) << empty << " " << before;
        }
    }
}

}  // namespace
