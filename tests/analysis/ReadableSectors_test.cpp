#include "analysis/ReadableSectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

namespace {

DecodedTrack decoded(const TrackLayout& layout)
{
    FluxOptions options;
    options.revolutions = 1;
    const FluxTrack flux = synthesizeFlux(layout, options);
    const std::optional<CellStream> cells = convertFixed(flux, 2e-6f);
    EXPECT_TRUE(cells.has_value());
    return frameRevolution(*cells, 1).value();
}

std::size_t fieldIndex(const DecodedTrack& track, uint8_t r, bool id)
{
    const auto field = std::find_if(track.fields.begin(), track.fields.end(), [&](const SectorField& f) {
        return f.sector == r && (f.mark == kIdMark) == id;
    });
    return std::size_t(field - track.fields.begin());
}

void setByte(DecodedTrack& track, std::size_t at, uint8_t value, bool sync)
{
    track.bytes[at] = value;
    std::vector<uint16_t>& syncs = track.syncPositions;
    std::erase(syncs, uint16_t(at));
    if (sync) syncs.insert(std::lower_bound(syncs.begin(), syncs.end(), at), uint16_t(at));
}

using Change = std::function<void(DecodedTrack&, std::size_t mark)>;

// The index of the byte at mark + offset, read round the track.
std::size_t around(const DecodedTrack& t, std::size_t mark, int offset)
{
    const auto size = int64_t(t.bytes.size());
    return std::size_t(((int64_t(mark) + offset) % size + size) % size);
}

// The byte at mark + offset becomes value, with or without the sync flag.
Change put(int offset, uint8_t value, bool sync)
{
    return [=](DecodedTrack& t, std::size_t mark) { setByte(t, around(t, mark, offset), value, sync); };
}

// The byte at mark + offset keeps its value and gains the sync flag.
Change flag(int offset)
{
    return [=](DecodedTrack& t, std::size_t mark) {
        const std::size_t at = around(t, mark, offset);
        setByte(t, at, t.bytes[at], true);
    };
}

// What a controller finds, field by field, after one change to the bytes
// before a mark (m is the mark's index) or inside the field.
TEST(ReadableSectors, AFieldIsFoundOnlyBehindExactlyThreeSyncBytesAndACleanGap)
{
    const DecodedTrack clean = decoded(layout16x256(2, 0, 3));
    const struct {
        const char* name;
        bool id;  // the change is made at sector 5's ID, else at its data field
        Change change;
        bool found;
    } cases[] = {
        {"as read", true, [](DecodedTrack&, std::size_t) {}, true},
        {"a fourth flagged A1", true, put(-4, kSyncByte, true), false},
        {"a short run", true, put(-3, 0x00, false), false},
        {"a stray byte in the run", true, put(-2, 0x21, false), false},
        {"an A1 without its sync flag", true, put(-1, kSyncByte, false), false},
        {"an index sync before the run", true, put(-4, kIndexSyncByte, true), true},
        {"a sync inside the ID", true, flag(6), false},
        {"data: a fourth flagged A1", false, put(-4, kSyncByte, true), false},
        {"data: a misread gap byte", false, put(-6, 0xFF, false), false},
        {"data: the zeros read as filler", false,
         [](DecodedTrack& t, std::size_t m) {
             for (std::size_t i = m - 15; i < m - 3; ++i) setByte(t, i, 0x4E, false);
         },
         false},
        {"data: a sync among the data", false, flag(100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedTrack track = clean;
        const std::size_t field = fieldIndex(track, 5, c.id);
        c.change(track, std::size_t(track.fields[field].byteOffset) - 1);

        const std::vector<bool> syncOk = fieldSyncOk(track);
        ASSERT_EQ(syncOk.size(), track.fields.size());
        for (std::size_t i = 0; i < syncOk.size(); ++i) EXPECT_EQ(syncOk[i], i != field || c.found) << "field " << i;
        EXPECT_EQ(readableSectorIdentities(track).size(), c.found ? 16u : 15u);
        const std::vector<SectorField> lost = goodSectorsNotFound(track);
        ASSERT_EQ(lost.size(), c.found ? 0u : 1u);
        if (!c.found) {
            EXPECT_EQ(lost[0].sector, 5);
        }
    }
}

// A track read round: the index passes through sector 5 (its data, the gap
// behind its ID, its ID's sync bytes), so its bytes past the revolution's
// end lie at the track's start. Read round, every field is found as
// written; a change to the bytes that lie round the end is seen there.
TEST(ReadableSectors, AFieldAcrossTheTracksEndIsJudgedReadRound)
{
    // Sector 5 of the 16 x 256 layout starts 1,634 bytes into the format:
    // its ID's sync bytes at +12, the gap behind the ID at +22, its data
    // mark at +59.
    constexpr std::size_t kSector5 = 1634;
    const struct {
        const char* where;
        std::size_t index;  // into the format
        bool id;            // the change is made at the ID, else at the data field
        Change change;
    } cases[] = {
        {"index in the data; a sync among its last bytes", kSector5 + 59 + 150, false, flag(251)},
        {"index in the gap behind the ID; a misread gap byte", kSector5 + 30, false, put(-6, 0xFF, false)},
        {"index in the ID's sync bytes; one of them unflagged", kSector5 + 14, true, put(-3, kSyncByte, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TrackLayout layout = layout16x256(2, 0, 3);
        layout.indexOffset = uint32_t(c.index);
        FluxOptions options;
        options.revolutions = 2;
        const DecodedTrack track = frameRevolution(convertFixed(synthesizeFlux(layout, options), 2e-6f).value(), 1).value();
        ASSERT_GT(track.readOn, 0u);
        const std::vector<bool> syncOk = fieldSyncOk(track);
        EXPECT_TRUE(std::all_of(syncOk.begin(), syncOk.end(), [](bool ok) { return ok; }));
        EXPECT_EQ(readableSectorIdentities(track).size(), 16u);

        DecodedTrack changed = track;
        const std::size_t field = fieldIndex(changed, 5, c.id);
        c.change(changed, std::size_t(changed.fields[field].byteOffset) - 1);
        EXPECT_FALSE(fieldSyncOk(changed)[field]);
        EXPECT_EQ(readableSectorIdentities(changed).size(), 15u);
        ASSERT_EQ(goodSectorsNotFound(changed).size(), 1u);
        EXPECT_EQ(goodSectorsNotFound(changed)[0].sector, 5);
    }
}

}  // namespace
