#include "analysis/RevolutionMerger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ReadableSectors.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

namespace {

// Revolution 1 of the layout, encoded to clean flux and decoded: the track
// bytes, syncs and fields a real read of that layout gives. A second
// revolution follows, for a sector that the index passes through.
DecodedTrack decoded(const TrackLayout& layout)
{
    FluxOptions options;
    options.revolutions = 2;
    const FluxTrack flux = synthesizeFlux(layout, options);
    return frameRevolution(convertFixed(flux, 2e-6f).value(), 1).value();
}

DecodeCandidate candidate(const TrackLayout& layout, uint8_t revolution, unsigned setting = 0)
{
    return DecodeCandidate{DecodeSource{revolution, setting}, decoded(layout)};
}

// Sector r of the layout reads differently every time: its data is damaged
// and its CRC fails, as on a marginal disk.
TrackLayout withWeakSector(TrackLayout layout, uint8_t r)
{
    SectorRecipe* recipe = findSector(layout, r);
    recipe->weakOffset = 10;
    recipe->weakLength = 40;
    return layout;
}

const SectorField& dataField(const DecodedTrack& track, uint8_t r)
{
    return *std::find_if(track.fields.begin(), track.fields.end(),
                         [&](const SectorField& f) { return f.mark != kIdMark && f.sector == r; });
}

// Hand-built fields: a good ID and a data field per entry.
struct Read {
    uint8_t sector;
    bool good;
};

DecodeCandidate fieldsOnly(uint8_t revolution, const std::vector<Read>& reads)
{
    DecodeCandidate result{DecodeSource{revolution, 0}, {}};
    for (const Read& read : reads) {
        SectorField id;
        id.mark = kIdMark;
        id.sector = read.sector;
        id.sizeCode = 1;
        id.crcOk = true;
        SectorField data = id;
        data.mark = kDataMark;
        data.crcOk = read.good;
        result.track.fields.push_back(id);
        result.track.fields.push_back(data);
    }
    return result;
}

std::vector<Read> sectors(int first, int last, std::vector<int> bad = {})
{
    std::vector<Read> reads;
    for (int r = first; r <= last; ++r)
        reads.push_back({uint8_t(r), std::find(bad.begin(), bad.end(), r) == bad.end()});
    return reads;
}

// The count the best revolution is chosen by (the choice and its ties are
// tested through the binary, in Recovery and AmigaImages).
TEST(RevolutionMerger, GoodSectorsAreCountedOnceEach)
{
    struct Case {
        const char* name;
        std::vector<Read> reads;
        unsigned expected;
    };
    std::vector<Read> twiceRead = sectors(1, 15);
    twiceRead.push_back({1, true});  // the capture ran past the index into sector 1 again
    const Case cases[] = {
        {"all good", sectors(1, 16), 16},
        {"bad data CRCs", sectors(1, 16, {4, 5}), 14},
        {"nothing readable", {}, 0},
        {"a sector read twice counts once", twiceRead, 15},
    };
    for (const Case& c : cases) EXPECT_EQ(goodSectorCount(fieldsOnly(1, c.reads).track), c.expected) << c.name;
}

// A bad sector mended from a good read is then byte for byte the good
// read: data and CRC at the same offsets, nothing else moved.
TEST(RevolutionMerger, MendedDataFieldsMatchAGoodReadAndKeepTheLayout)
{
    const TrackLayout clean = layout16x256(3, 0, 5);
    DecodedTrack base = decoded(withWeakSector(withWeakSector(clean, 4), 11));
    const DecodedTrack good = decoded(clean);
    ASSERT_FALSE(dataField(base, 4).crcOk);
    ASSERT_EQ(base.bytes.size(), good.bytes.size());
    const std::vector<uint16_t> syncs = base.syncPositions;

    const std::vector<MendedField> mends = mendDataFields(base, DecodeCandidate{DecodeSource{3, 0}, good});

    EXPECT_EQ(base, good);
    EXPECT_EQ(base.syncPositions, syncs);
    EXPECT_FALSE(hasBadFields(base));
    const SectorField& field = dataField(good, 4);
    ASSERT_EQ(mends.size(), 2u);
    EXPECT_EQ(mends[0], (MendedField{field.byteOffset, kDataMark, 3, 0, 4, 1, DecodeSource{3, 0}}));
    EXPECT_EQ(mends[1].sector, 11);
}

TEST(RevolutionMerger, OnlyAGoodCopyOfTheSameSectorAndMarkIsTaken)
{
    struct Case {
        const char* name;
        std::function<void(SectorRecipe&)> changeSource;
    };
    const Case cases[] = {
        {"the copy is bad too", [](SectorRecipe& s) { s.weakLength = 8; }},
        {"another cylinder", [](SectorRecipe& s) { s.cylinder = 9; }},
        {"another head", [](SectorRecipe& s) { s.head = 1; }},
        {"another size code", [](SectorRecipe& s) { s.sizeCode = 2; }},
        {"a deleted-data mark", [](SectorRecipe& s) { s.dataMark = kDeletedDataMark; }},
    };
    const TrackLayout clean = layout16x256(3, 0, 5);
    const DecodedTrack base = decoded(withWeakSector(clean, 4));
    for (const Case& c : cases) {
        TrackLayout sourceLayout = clean;
        c.changeSource(*findSector(sourceLayout, 4));
        DecodedTrack mended = base;
        EXPECT_TRUE(mendDataFields(mended, candidate(sourceLayout, 2)).empty()) << c.name;
        EXPECT_EQ(mended, base) << c.name;
    }
}

// Two sectors of one number (as copy protections write them) are each
// mended from the copy at their own place.
TEST(RevolutionMerger, OfSeveralGoodCopiesTheNearestIsTaken)
{
    TrackLayout clean = layout16x256(3, 0, 5);
    findSector(clean, 12)->sector = 2;  // now two sectors 2, with different data
    TrackLayout damaged = clean;
    for (SectorRecipe& recipe : damaged.sectors) {
        if (recipe.sector == 2) {
            recipe.weakOffset = 0;
            recipe.weakLength = 20;
        }
    }
    DecodedTrack base = decoded(damaged);
    const DecodedTrack good = decoded(clean);

    EXPECT_EQ(mendDataFields(base, DecodeCandidate{DecodeSource{2, 0}, good}).size(), 2u);
    EXPECT_EQ(base, good);
}

// A sector whose ID read badly has no data field in that read at all; with
// the ID mended, the track is parsed again and the sector is whole.
TEST(RevolutionMerger, AMendedIdBringsItsDataFieldBack)
{
    const TrackLayout clean = layout16x256(3, 1, 5);
    TrackLayout damaged = clean;
    findSector(damaged, 6)->badIdCrc = true;
    DecodedTrack base = decoded(damaged);
    const DecodedTrack good = decoded(clean);
    ASSERT_EQ(base.fields.size(), good.fields.size() - 1);

    const std::vector<MendedField> mends = mendIdFields(base, DecodeCandidate{DecodeSource{4, 2}, good});

    ASSERT_EQ(mends.size(), 1u);
    const SectorField& data = dataField(good, 6);
    EXPECT_EQ(mends[0], (MendedField{data.byteOffset - 44, kIdMark, 3, 1, 6, 1, DecodeSource{4, 2}}));
    EXPECT_EQ(base, good);
}

TEST(RevolutionMerger, AnIdIsNotTakenFromAnotherSector)
{
    struct Case {
        const char* name;
        std::function<void(TrackLayout&)> changeSource;
    };
    const Case cases[] = {
        // Every good ID of the source then names a sector that the base
        // already holds, or lies far from the bad one.
        {"the ID is bad in the source too", [](TrackLayout& l) { findSector(l, 6)->badIdCrc = true; }},
        {"the source's sector lies elsewhere", [](TrackLayout& l) { l.gap1 += 200; }},
        {"the source has no such sector", [](TrackLayout& l) { findSector(l, 6)->omitId = true; }},
    };
    TrackLayout damaged = layout16x256(3, 1, 5);
    findSector(damaged, 6)->badIdCrc = true;
    const DecodedTrack base = decoded(damaged);
    for (const Case& c : cases) {
        TrackLayout sourceLayout = layout16x256(3, 1, 5);
        c.changeSource(sourceLayout);
        DecodedTrack mended = base;
        EXPECT_TRUE(mendIdFields(mended, candidate(sourceLayout, 2)).empty()) << c.name;
        EXPECT_EQ(mended, base) << c.name;
    }
}

// Revolution 1 of the layout read with one cell of a mark byte misread, so
// that the parser does not see that mark: the ID mark of a sector loses the
// whole sector, the data mark loses its data field.
DecodedTrack withLostMark(const TrackLayout& layout, uint8_t r, uint8_t mark)
{
    const DecodedTrack clean = decoded(layout);
    const auto field = std::find_if(clean.fields.begin(), clean.fields.end(),
                                    [&](const SectorField& f) { return f.sector == r && f.mark == mark; });
    FluxOptions options;
    options.revolutions = 2;
    std::vector<uint32_t> lengths;
    std::vector<uint8_t> cells = layoutCells(layout, options, &lengths);
    cells[std::size_t(field->bitPosition) + 3] ^= 1;  // the data cell of the mark's second bit
    const FluxTrack flux = cellsToFlux(cells, lengths, options);
    return frameRevolution(convertFixed(flux, 2e-6f).value(), 1).value();
}

std::size_t idFields(const DecodedTrack& track)
{
    return std::size_t(std::count_if(track.fields.begin(), track.fields.end(),
                                     [](const SectorField& f) { return f.mark == kIdMark; }));
}

// Wherever the index falls, at the format's start or inside sector 6's
// data (which then runs on at the track's start, and is taken so).
TEST(RevolutionMerger, ASectorLostWholeOrInPartIsTakenFromAGoodRead)
{
    // Sector 6's data mark lies 2,065 bytes into the 16 x 256 format.
    for (const uint32_t index : {0u, 2065u + 100u}) {
        TrackLayout clean = layout16x256(5, 0, 5);
        clean.indexOffset = index;
        const DecodedTrack good = decoded(clean);
        EXPECT_EQ(good.readOn > 0, index > 0);
        const struct {
            const char* name;
            uint8_t lostMark;
            std::vector<uint8_t> marksTaken;
        } cases[] = {
            {"ID mark lost", kIdMark, {kIdMark, kDataMark}},
            {"data mark lost", kDataMark, {kDataMark}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " index " + std::to_string(index));
            DecodedTrack base = withLostMark(clean, 6, c.lostMark);
            ASSERT_EQ(base.fields.size(), good.fields.size() - c.marksTaken.size());

            const std::vector<MendedField> mends =
                transplantMissingSectors(base, DecodeCandidate{DecodeSource{2, 0}, good});

            EXPECT_EQ(base, good);
            ASSERT_EQ(mends.size(), c.marksTaken.size());
            for (std::size_t i = 0; i < mends.size(); ++i) {
                const SectorField& field = *std::find_if(good.fields.begin(), good.fields.end(), [&](const SectorField& f) {
                    return f.sector == 6 && f.mark == c.marksTaken[i];
                });
                EXPECT_EQ(mends[i], (MendedField{field.byteOffset, field.mark, 5, 0, 6, 1, DecodeSource{2, 0}}));
            }
        }
    }
}

// A sector of which nothing was read, not even the sync bytes before its
// ID, is copied from its first A1 on: a controller finds no ID behind a
// shorter run.
TEST(RevolutionMerger, ATakenSectorBringsItsWholeSyncRun)
{
    const TrackLayout clean = layout16x256(5, 0, 5);
    const DecodedTrack good = decoded(clean);
    const auto id = std::find_if(good.fields.begin(), good.fields.end(),
                                 [](const SectorField& f) { return f.sector == 6 && f.mark == kIdMark; });
    ASSERT_NE(id, good.fields.end());
    const SectorField& data = *(id + 1);
    ASSERT_EQ(data.mark, kDataMark);
    // The mark sits at byteOffset - 1, its three A1 just before it.
    const std::size_t firstSync = std::size_t(id->byteOffset) - 1 - 3;
    const std::size_t end = std::size_t(data.byteOffset) + data.data.size() + 2;
    ASSERT_EQ(good.bytes[firstSync], 0xA1);

    DecodedTrack base = good;
    std::fill(base.bytes.begin() + std::ptrdiff_t(firstSync), base.bytes.begin() + std::ptrdiff_t(end), 0x4E);
    std::erase_if(base.syncPositions, [&](uint16_t at) { return at >= firstSync && at < end; });
    base.fields.erase(base.fields.begin() + (id - good.fields.begin()),
                      base.fields.begin() + (id - good.fields.begin()) + 2);

    EXPECT_EQ(transplantMissingSectors(base, DecodeCandidate{DecodeSource{2, 0}, good}).size(), 2u);
    EXPECT_EQ(base.bytes, good.bytes);
    EXPECT_EQ(base.syncPositions, good.syncPositions);
}

// A sector is only written where base holds no good field and no data
// field (a bad one may yet be mended from a good read of its own sector).
TEST(RevolutionMerger, ATakenSectorNeverOverwritesAnotherSector)
{
    const TrackLayout clean = layout16x256(5, 0, 5);
    const DecodedTrack lost = withLostMark(clean, 6, kIdMark);
    ASSERT_EQ(idFields(lost), 15u);
    TrackLayout longer = clean;
    findSector(longer, 6)->sizeCode = 2;
    findSector(longer, 6)->data.resize(512, 0xE5);
    // Sector 5's data field read badly and so long that it reaches over
    // the place of sector 6.
    DecodedTrack overlapped = lost;
    for (SectorField& field : overlapped.fields) {
        if (field.sector == 5 && field.mark == kDataMark) {
            field.crcOk = false;
            field.data.resize(field.data.size() + 300);
        }
    }
    const struct {
        const char* name;
        const DecodedTrack& base;
        TrackLayout source;
    } cases[] = {
        {"the read would run over the next sector", lost, longer},
        {"a bad data field lies where the sector goes", overlapped, clean},
    };
    for (const auto& c : cases) {
        DecodedTrack mended = c.base;
        EXPECT_TRUE(transplantMissingSectors(mended, candidate(c.source, 2)).empty()) << c.name;
        EXPECT_EQ(mended, c.base) << c.name;
    }
}

// Lost sync bytes before a field with a good CRC are put back; those before
// a field with a bad CRC are not, since nothing proves the field.
TEST(RevolutionMerger, SyncBytesLostBeforeAGoodFieldArePutBack)
{
    const TrackLayout clean = withWeakSector(layout16x256(8, 0, 5), 9);
    const DecodedTrack good = decoded(clean);
    DecodedTrack track = good;
    std::vector<uint16_t> lost;
    for (uint8_t r : {3, 9}) {
        const auto first = uint16_t(dataField(good, r).byteOffset - 4);
        track.bytes[first] = 0x21;
        std::erase(track.syncPositions, first);
        lost.push_back(first);
    }

    EXPECT_EQ(restoreSyncRuns(track), std::vector<uint16_t>{lost[0]});
    DecodedTrack expected = good;
    expected.bytes[lost[1]] = 0x21;
    std::erase(expected.syncPositions, lost[1]);
    EXPECT_EQ(track, expected);
}

// The index passes through sector 5 of the track, so that its run or its
// gap lies round the track's end: the index cuts the first A1 of its ID's
// run (a revolution framed alone, as read, starts with the other two), or
// falls in the gap behind its ID, of which a byte past the end was misread.
// Both are put right round the end, and the sector is found.
TEST(RevolutionMerger, RunsAndGapsAcrossTheTracksEndArePutRight)
{
    // Sector 5 of the 16 x 256 layout starts 1,634 bytes into the format:
    // its ID's sync bytes at +12, the gap behind the ID at +22.
    constexpr std::size_t kSector5 = 1634;
    const struct {
        const char* name;
        std::size_t index;  // into the format
        std::size_t misread;  // a byte of the track made 0xFF, or none
    } cases[] = {
        {"index in the ID's first sync byte", kSector5 + 13, SIZE_MAX},
        {"index in the gap behind the ID", kSector5 + 30, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackLayout layout = layout16x256(8, 0, 5);
        layout.indexOffset = uint32_t(c.index);
        FluxOptions options;
        options.revolutions = 2;
        DecodedTrack track = frameRevolution(convertFixed(synthesizeFlux(layout, options), 2e-6f).value(), 1).value();
        if (c.misread != SIZE_MAX) track.bytes[c.misread] = 0xFF;
        ASSERT_EQ(readableSectorIdentities(track).size(), 15u);
        const std::vector<uint16_t> restored = restoreSyncRuns(track);
        EXPECT_FALSE(restored.empty());
        EXPECT_EQ(readableSectorIdentities(track).size(), 16u);
        const std::vector<bool> syncOk = fieldSyncOk(track);
        EXPECT_TRUE(std::all_of(syncOk.begin(), syncOk.end(), [](bool ok) { return ok; }));
    }
}

// A hand-made track: ten bytes of gap, the bytes before an ID mark as given
// (value and sync flag) from index 10, the ID, and gap to the end.
DecodedTrack trackWithRun(const std::vector<std::pair<uint8_t, bool>>& beforeMark)
{
    DecodedTrack track;
    track.bytes = {0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x00, 0x00, 0x00};
    for (const auto& [value, sync] : beforeMark) {
        if (sync) track.syncPositions.push_back(uint16_t(track.bytes.size()));
        track.bytes.push_back(value);
    }
    SectorField id;
    id.mark = kIdMark;
    id.sector = 1;
    id.crcOk = true;
    id.byteOffset = int32_t(track.bytes.size()) + 1;
    track.fields.push_back(id);
    for (uint8_t byte : {kIdMark, uint8_t(0), uint8_t(0), uint8_t(1), uint8_t(1), uint8_t(0x12), uint8_t(0x34)})
        track.bytes.push_back(byte);
    track.bytes.resize(track.bytes.size() + 20, 0x4E);
    return track;
}

constexpr std::pair<uint8_t, bool> kA1{kSyncByte, true};

// A run read one byte early with a stray byte inside (A1* A1* 21 A1* FE)
// once got that byte back as an A1 and so four of them, which readers
// pass by. The first becomes the gap's last zero.
TEST(RevolutionMerger, AStrayByteInARunReadEarlyLeavesExactlyThreeSyncBytes)
{
    DecodedTrack track = trackWithRun({kA1, kA1, {0x21, false}, kA1});
    DecodedTrack expected = trackWithRun({{0x00, false}, kA1, kA1, kA1});

    EXPECT_EQ(restoreSyncRuns(track), (std::vector<uint16_t>{10, 12}));
    EXPECT_EQ(track, expected);
}

// Before a good field of a real read, whatever a misread left of the run
// and of the gap before a data field is put back to what was written.
TEST(RevolutionMerger, DamagedSyncBeforeAGoodFieldIsPutRight)
{
    const DecodedTrack good = decoded(layout16x256(8, 0, 5));
    const SectorField& id = *std::find_if(good.fields.begin(), good.fields.end(),
                                          [](const SectorField& f) { return f.sector == 3 && f.mark == kIdMark; });
    const auto idMark = std::size_t(id.byteOffset - 1);
    const auto dataMark = std::size_t(dataField(good, 3).byteOffset - 1);
    const struct {
        const char* name;
        std::size_t mark;
        std::vector<std::pair<int, uint8_t>> misread;  // offset from the mark, byte read (flagged if A1)
    } cases[] = {
        {"a stray byte inside the run", idMark, {{-2, 0x21}}},
        {"a short run", idMark, {{-3, 0x00}}},
        {"a fourth A1", idMark, {{-4, kSyncByte}}},
        {"data: a stray byte inside the run", dataMark, {{-1, 0x85}}},
        {"data: a fourth and a fifth A1", dataMark, {{-5, kSyncByte}, {-4, kSyncByte}}},
        {"data: the gap's zeros misframed", dataMark, {{-8, 0xFF}, {-7, 0xFF}, {-6, 0xFF}, {-5, 0xFF}, {-4, 0x0A}}},
        {"data: a misread filler byte", dataMark, {{-20, 0x4F}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedTrack track = good;
        std::vector<uint16_t> changed;
        for (const auto& [offset, value] : c.misread) {
            const auto at = uint16_t(int(c.mark) + offset);
            track.bytes[at] = value;
            std::erase(track.syncPositions, at);
            if (value == kSyncByte) track.syncPositions.push_back(at);
            changed.push_back(at);
        }
        std::sort(track.syncPositions.begin(), track.syncPositions.end());

        EXPECT_EQ(restoreSyncRuns(track), changed);
        EXPECT_EQ(track, good);
    }
}

// A byte of another field, even a bad one, is never written: neither
// where a further A1 before the run is one of its CRC bytes, nor where the
// run itself starts inside it.
TEST(RevolutionMerger, RepairingARunNeverWritesAnotherField)
{
    const struct {
        const char* name;
        DecodedTrack track;
        int32_t otherFieldLast;  // the last byte of the other field
        std::vector<uint16_t> restored;
    } cases[] = {
        {"a CRC byte that reads as a fourth A1", trackWithRun({kA1, kA1, kA1, kA1}), 10, {}},
        {"a run that starts in a CRC byte", trackWithRun({{0x00, false}, {0x21, false}, kA1}), 10, {11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedTrack track = c.track;
        SectorField other;
        other.mark = kIdMark;
        other.byteOffset = c.otherFieldLast - 5;  // a bad ID field: mark, C, H, R, N and the CRC
        track.fields.insert(track.fields.begin(), other);
        DecodedTrack expected = track;

        EXPECT_EQ(restoreSyncRuns(track), c.restored);
        for (uint16_t at : c.restored) {
            expected.bytes[at] = kSyncByte;
            expected.syncPositions.push_back(at);
        }
        std::sort(expected.syncPositions.begin(), expected.syncPositions.end());
        EXPECT_EQ(track, expected);
    }
}

// A read that framed a sync inside what was then no field (behind an ID
// that read badly) leaves no flag inside the field that is mended there:
// a controller takes a sync among the data for the end of the record.
TEST(RevolutionMerger, AMendedFieldCarriesNoSyncFlag)
{
    const TrackLayout clean = layout16x256(3, 1, 5);
    const DecodedTrack good = decoded(clean);
    TrackLayout badId = clean;
    findSector(badId, 6)->badIdCrc = true;
    const struct {
        const char* name;
        DecodedTrack base;
        int32_t flagged;  // a byte of the field to be mended
        std::function<std::vector<MendedField>(DecodedTrack&, const DecodeCandidate&)> mend;
    } cases[] = {
        {"data field", decoded(withWeakSector(clean, 4)), dataField(good, 4).byteOffset + 30, mendDataFields},
        {"ID field", decoded(badId), dataField(good, 6).byteOffset - 42, mendIdFields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedTrack base = c.base;
        base.syncPositions.push_back(uint16_t(c.flagged));
        std::sort(base.syncPositions.begin(), base.syncPositions.end());

        EXPECT_EQ(c.mend(base, DecodeCandidate{DecodeSource{2, 0}, good}).size(), 1u);
        EXPECT_EQ(base, good);
    }
}

}  // namespace
