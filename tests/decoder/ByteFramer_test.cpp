#include <gtest/gtest.h>

#include <random>

#include "decoder/ByteFramer.h"
#include "decoder/CellBuilder.h"
#include "support/TrackLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> randomCells(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> cells(count);
    for (uint8_t& cell : cells) cell = uint8_t(random() & 1);
    return cells;
}

DecodedTrack frameAlone(const std::vector<uint8_t>& cells)
{
    return frameRevolution(streamOf(cells, {uint32_t(cells.size())}), 1).value();
}

DecodedTrack frameBuilt(const CellBuilder& built)
{
    return frameRevolution(revolutionOf(built), 1).value();
}

// The last cells of a 00 byte's MFM, to start a gap in the middle of a byte.
std::string gapCells(int count)
{
    return std::string("1010101010101010").substr(size_t(16 - count));
}

Bytes sectorBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (uint8_t& byte : data) byte = uint8_t(random());
    return data;
}

TEST(ByteFramer, SelectsTheRevolutionSpan)
{
    const std::vector<uint8_t> cells = randomCells(2440, 11);
    const auto slice = [&](size_t from, size_t count) {
        return std::vector<uint8_t>(cells.begin() + long(from), cells.begin() + long(from + count));
    };
    const CellStream stream = streamOf(cells, {800, 808, 792});
    ASSERT_EQ(stream.tailCells, 40u);

    EXPECT_EQ(frameRevolution(stream, 0), frameAlone(cells));
    EXPECT_EQ(frameRevolution(stream, 1), frameAlone(slice(0, 800)));
    EXPECT_EQ(frameRevolution(stream, 2), frameAlone(slice(800, 808)));
    EXPECT_EQ(frameRevolution(stream, 3), frameAlone(slice(1608, 792)));
    EXPECT_GT(frameRevolution(stream, 3)->bytes.size(), 40u);
    EXPECT_FALSE(frameRevolution(stream, 4).has_value());
    EXPECT_FALSE(frameRevolution(stream, 255).has_value());

    const CellStream empty = streamOf({}, {0});
    ASSERT_TRUE(frameRevolution(empty, 1).has_value());
    EXPECT_EQ(*frameRevolution(empty, 1), DecodedTrack{});
    EXPECT_EQ(*frameRevolution(empty, 0), DecodedTrack{});
    EXPECT_FALSE(frameRevolution(empty, 2).has_value());
}

TEST(ByteFramer, FramesEvery16CellsAndDropsTheRest)
{
    EXPECT_EQ(frameBuilt(CellBuilder().raw("0101 0101")), DecodedTrack{});

    // Data cells are the odd ones; 8 cells after the last byte give none.
    const DecodedTrack track = frameBuilt(CellBuilder().mfm({0x4E, 0x00, 0xFF}).raw("10101010"));
    EXPECT_EQ(track.bytes, (Bytes{0x4E, 0x00, 0xFF}));
    EXPECT_TRUE(track.syncPositions.empty());
}

TEST(ByteFramer, SyncCompletedBeforeThe16thCellOfTheSpan)
{
    // The register starts at 0, so 15 cells complete the A1 pattern.
    const DecodedTrack track =
        frameBuilt(CellBuilder().raw("100 0100 1000 1001").withCrc({0xFE, 2, 1, 3, 1}).repeat(0x4E, 2));
    ASSERT_EQ(track.bytes.size(), 10u);
    EXPECT_EQ(Bytes(track.bytes.begin(), track.bytes.begin() + 6), (Bytes{0xA1, 0xFE, 2, 1, 3, 1}));
    EXPECT_EQ(track.syncPositions, std::vector<uint16_t>{0});
    ASSERT_EQ(track.fields.size(), 1u);
    EXPECT_TRUE(track.fields[0].crcOk);
    EXPECT_EQ(track.fields[0].bitPosition, 15);
    EXPECT_EQ(track.fields[0].byteOffset, 2);
}

// A gap of 00 bytes running into A1 A1 A1 and an ID field, the gap starting
// at every cell phase: the three A1 bytes are always framed as flagged A1
// bytes in a row, and the only other byte that can be flagged is a C2
// framed just before them, where the gap's clock cells and the first A1's
// data cells happen to read the C2 pattern in step.
TEST(ByteFramer, GapIntoSyncAtEveryPhase)
{
    int phasesWithC2 = 0;
    for (int phase = 0; phase < 16; ++phase) {
        const DecodedTrack track =
            frameBuilt(CellBuilder().raw(gapCells(phase)).repeat(0x00, 12).idField(3, 0, 7, 1).repeat(0x4E, 4));

        ASSERT_EQ(track.fields.size(), 1u) << phase;
        const SectorField& id = track.fields[0];
        EXPECT_TRUE(id.crcOk) << phase;
        EXPECT_EQ(id.sector, 7) << phase;
        EXPECT_EQ(id.bitPosition, phase + 15 * 16) << phase;
        const size_t mark = size_t(id.byteOffset - 1);
        ASSERT_GE(mark, 3u);
        EXPECT_EQ(track.bytes[mark], 0xFE) << phase;

        std::vector<uint16_t> expected{uint16_t(mark - 3), uint16_t(mark - 2), uint16_t(mark - 1)};
        if (track.syncPositions.size() == 4 && track.syncPositions[0] == mark - 4) {
            EXPECT_EQ(track.bytes[mark - 4], 0xC2) << phase;
            expected.insert(expected.begin(), uint16_t(mark - 4));
            ++phasesWithC2;
        }
        EXPECT_EQ(track.syncPositions, expected) << phase;
        for (size_t i = mark - 3; i < mark; ++i) EXPECT_EQ(track.bytes[i], 0xA1) << phase;
        if (phase == 0) {
            Bytes inStep(12, 0x00);
            inStep.insert(inStep.end(), {0xA1, 0xA1, 0xA1, 0xFE});
            EXPECT_EQ(Bytes(track.bytes.begin(), track.bytes.begin() + 16), inStep);
        }
    }
    EXPECT_EQ(phasesWithC2, 1);
}

// The index-mark group: in step all three C2 bytes are flagged; out of step
// the first C2 pattern is taken for no sync, the second and third are.
TEST(ByteFramer, IndexMarkGroupAtEveryPhase)
{
    for (int phase = 0; phase < 16; ++phase) {
        const DecodedTrack track =
            frameBuilt(CellBuilder().raw(gapCells(phase)).repeat(0x00, 12).indexSyncs().mfm(0xFC).repeat(0x4E, 4));
        const size_t flagged = phase == 0 ? 3 : 2;
        ASSERT_EQ(track.syncPositions.size(), flagged) << phase;
        const size_t first = track.syncPositions[0];
        for (size_t i = 0; i < flagged; ++i) {
            EXPECT_EQ(track.syncPositions[i], first + i) << phase;
            EXPECT_EQ(track.bytes[first + i], 0xC2) << phase;
        }
        EXPECT_EQ(track.bytes[first + flagged], 0xFC) << phase;
        EXPECT_TRUE(track.fields.empty());
    }
}

TEST(ByteFramer, IgnoresSyncPatternsInsideFields)
{
    Bytes data = sectorBytes(128, 5);
    data[40] = 0xA1;
    // The data byte 40 is written with its clock missing, as a sync.
    CellBuilder built;
    built.repeat(0x4E, 8).repeat(0x00, 12).idField(0, 0, 1, 0).repeat(0x4E, 22).repeat(0x00, 12).syncs().mfm(0xFB);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i == 40) built.pattern(0x4489);
        else built.mfm(data[i]);
    }
    const uint8_t markedSyncs[4] = {0xA1, 0xA1, 0xA1, 0xFB};
    const uint16_t crc = referenceCrc16(data, referenceCrc16(markedSyncs, 4));
    built.mfm(uint8_t(crc >> 8)).mfm(uint8_t(crc)).repeat(0x4E, 10);

    const DecodedTrack track = frameBuilt(built);
    ASSERT_EQ(track.fields.size(), 2u);
    EXPECT_TRUE(track.fields[1].crcOk);
    EXPECT_EQ(track.fields[1].data, data);
    EXPECT_EQ(track.syncPositions.size(), 6u);
    EXPECT_EQ(track.bytes.size(), built.size() / 16);
}

TEST(ByteFramer, FieldCutByTheSpanEndGivesNoRecord)
{
    CellBuilder built;
    built.repeat(0x00, 12).idField(0, 0, 1, 1).repeat(0x4E, 22).repeat(0x00, 12).dataField(0xFB, sectorBytes(256, 9));
    const size_t cut = built.size() - 16 - 8; // inside the last CRC byte
    const DecodedTrack track = frameAlone(std::vector<uint8_t>(built.cells().begin(), built.cells().begin() + long(cut)));
    ASSERT_EQ(track.fields.size(), 1u);
    EXPECT_EQ(track.fields[0].mark, 0xFE);
    EXPECT_EQ(track.bytes.size(), cut / 16);
}

TEST(ByteFramer, NothingCarriesOverFromTheRevolutionBefore)
{
    // Revolution 1 ends inside a data field, but is too short to hold the
    // sector's rest at its start without writing over the sector's own ID,
    // so the field is not read on; revolution 2 starts with what would have
    // been its remaining bytes, which are no field of its own.
    CellBuilder built;
    built.repeat(0x00, 12).idField(0, 0, 1, 0).repeat(0x4E, 22).repeat(0x00, 12).dataField(0xFB, Bytes(128, 0x4E));
    const uint32_t firstLength = uint32_t(built.size() - 100 * 16);
    built.repeat(0x4E, 40);
    const CellStream stream = streamOf(built.cells(), {firstLength, uint32_t(built.size() - firstLength)});

    const DecodedTrack first = *frameRevolution(stream, 1);
    ASSERT_EQ(first.fields.size(), 1u);
    EXPECT_EQ(first.fields[0].mark, kIdMark);
    EXPECT_EQ(first.readOn, 0u);
    const DecodedTrack second = *frameRevolution(stream, 2);
    EXPECT_TRUE(second.fields.empty());
    EXPECT_GT(second.bytes.size(), 100u);
}

// A ring of 658 bytes: 300 of gap, sector 7 (ID, gap, data of 256 bytes),
// 40 more of gap. Byte offsets of its parts in the ring.
constexpr size_t kRingIdSync = 312, kRingIdMark = 315, kRingDataSync = 356, kRingDataMark = 359, kRingEnd = 618;

CellBuilder ringTrack(const Bytes& data)
{
    CellBuilder built;
    built.repeat(0x4E, 300).repeat(0x00, 12).idField(0, 0, 7, 1).repeat(0x4E, 22).repeat(0x00, 12);
    built.dataField(0xFB, data).repeat(0x4E, 40);
    return built;
}

// The ring's cells from `index` on, as `revolutions` whole turns and then
// `tail` cells more: the index at that cell of the ring.
CellStream turnsFrom(const std::vector<uint8_t>& ring, size_t index, unsigned revolutions, size_t tail)
{
    std::vector<uint8_t> cells;
    for (size_t i = 0; i < revolutions * ring.size() + tail; ++i) cells.push_back(ring[(index + i) % ring.size()]);
    return streamOf(cells, std::vector<uint32_t>(revolutions, uint32_t(ring.size())));
}

// A revolution that ends inside a sector is framed on into the next one
// until the sector ends, wherever the index falls in it; what lies past
// the end is written over the track's first bytes, so that the track, read
// round from the ID's sync bytes, holds the sector as it was written.
TEST(ByteFramer, ReadsOnThroughTheSectorTheIndexPassesThrough)
{
    const Bytes data = sectorBytes(256, 21);
    const CellBuilder built = ringTrack(data);
    const std::vector<uint8_t>& ring = built.cells();
    // The sector from its ID's sync bytes to its data CRC, as written.
    const Bytes written =
        frameAlone(CellBuilder().idField(0, 0, 7, 1).repeat(0x4E, 22).repeat(0x00, 12).dataField(0xFB, data).cells())
            .bytes;
    const auto firstTurn = [&](size_t index) {
        std::vector<uint8_t> cells;
        for (size_t i = 0; i < ring.size(); ++i) cells.push_back(ring[(index + i) % ring.size()]);
        return cells;
    };

    const struct {
        const char* where;
        size_t cell;  // of the ring, where the index falls
    } cases[] = {
        {"in the data", (kRingDataMark + 100) * 16 + 5},
        {"in the data CRC", (kRingEnd - 1) * 16 + 9},
        {"in the ID", (kRingIdMark + 3) * 16},
        {"in the gap behind the ID", (kRingIdMark + 15) * 16 + 7},
        {"in the data's sync bytes", (kRingDataSync + 1) * 16 + 3},
        {"in the ID mark", kRingIdMark * 16 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const CellStream stream = turnsFrom(ring, c.cell, 2, ring.size());
        const DecodedTrack track = frameRevolution(stream, 1).value();
        EXPECT_EQ(track.bytes.size(), frameAlone(firstTurn(c.cell)).bytes.size());
        EXPECT_FALSE(track.cutShort);
        EXPECT_GT(track.readOn, 0u);

        ASSERT_EQ(track.fields.size(), 2u);
        EXPECT_EQ(track.fields[0].mark, 0xFE);
        EXPECT_TRUE(track.fields[0].crcOk);
        EXPECT_EQ(track.fields[1].mark, 0xFB);
        EXPECT_TRUE(track.fields[1].crcOk);
        EXPECT_EQ(track.fields[1].data, data);
        // Read round from the ID's sync bytes, the track holds the sector
        // with its syncs where they were written and none inside a field.
        const size_t from = (size_t(track.fields[0].byteOffset) - 4 + track.bytes.size()) % track.bytes.size();
        std::vector<bool> flags(track.bytes.size(), false);
        for (uint16_t position : track.syncPositions) flags[position] = true;
        Bytes round;
        std::vector<size_t> flagged;
        for (size_t i = 0; i < written.size(); ++i) {
            const size_t at = (from + i) % track.bytes.size();
            round.push_back(track.bytes[at]);
            if (flags[at]) flagged.push_back(i);
        }
        EXPECT_EQ(round, written);
        EXPECT_EQ(flagged, (std::vector<size_t>{0, 1, 2, 44, 45, 46}));
        // The next revolution reads on into the tail alike.
        EXPECT_EQ(frameRevolution(stream, 2).value(), track);
    }

    // A capture that ends inside the sector leaves the track as the
    // revolution alone frames it, and says so.
    const CellStream ending = turnsFrom(ring, cases[0].cell, 1, 160);
    const DecodedTrack cut = frameRevolution(ending, 1).value();
    EXPECT_TRUE(cut.cutShort);
    EXPECT_EQ(cut.readOn, 0u);
    ASSERT_EQ(cut.fields.size(), 1u);
    EXPECT_EQ(cut.fields[0].mark, 0xFE);
    EXPECT_EQ(cut, frameAlone(firstTurn(cases[0].cell)));
}

// An ID at the end of a revolution whose data field does not follow within
// a controller's gap is no sector to read on: the next revolution's start
// stays its own.
TEST(ByteFramer, ReadsNoFurtherThanAGapBehindAnId)
{
    CellBuilder built;
    built.repeat(0x4E, 300).repeat(0x00, 12).idField(0, 0, 7, 1).repeat(0x4E, 30);
    const uint32_t length = uint32_t(built.size());
    built.repeat(0x4E, 20).repeat(0x00, 12).dataField(0xFB, sectorBytes(256, 3)).repeat(0x4E, 20);
    const CellStream stream = streamOf(built.cells(), {length});
    const DecodedTrack track = frameRevolution(stream, 1).value();
    EXPECT_EQ(track.readOn, 0u);
    EXPECT_FALSE(track.cutShort);
    ASSERT_EQ(track.fields.size(), 1u);
    EXPECT_EQ(track.bytes.size(), length / 16);
}

TEST(ByteFramer, SyncPositionsWrapAt65536)
{
    const DecodedTrack track = frameBuilt(CellBuilder().syncs(70'000));
    ASSERT_EQ(track.bytes.size(), 70'000u);
    ASSERT_EQ(track.syncPositions.size(), 70'000u);
    EXPECT_EQ(track.syncPositions[65'535], 65'535);
    EXPECT_EQ(track.syncPositions[65'536], 0);
    EXPECT_EQ(track.syncPositions[69'999], 69'999 - 65'536);
}

} // namespace
