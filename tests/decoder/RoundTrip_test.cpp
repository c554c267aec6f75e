#include <gtest/gtest.h>

#include <tuple>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

namespace {

// What a field record says about the disk, without where it was found.
struct Record {
    uint8_t mark;
    uint8_t cylinder, head, sector, sizeCode;
    std::vector<uint8_t> data;
    bool crcOk;
    friend bool operator==(const Record&, const Record&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Record& r)
    {
        return out << std::hex << int(r.mark) << std::dec << " " << int(r.cylinder) << ":" << int(r.head) << ":"
                   << int(r.sector) << ":" << int(r.sizeCode) << " data " << r.data.size()
                   << (r.crcOk ? " ok" : " bad");
    }
};

std::vector<Record> records(const std::vector<SectorField>& fields)
{
    std::vector<Record> result;
    for (const SectorField& f : fields)
        result.push_back({f.mark, f.cylinder, f.head, f.sector, f.sizeCode, f.data, f.crcOk});
    return result;
}

// The records a revolution of the layout must give: every ID field, and
// the data field behind every good ID field with a size code of 0 to 3.
std::vector<Record> expectedRecords(const TrackLayout& layout)
{
    std::vector<Record> result;
    for (const SectorRecipe& s : layout.sectors) {
        if (s.omitId) continue;
        result.push_back({0xFE, s.cylinder, s.head, s.sector, s.sizeCode, {}, !s.badIdCrc});
        if (!s.badIdCrc && s.sizeCode < 4 && !s.omitData)
            result.push_back({s.dataMark, s.cylinder, s.head, s.sector, s.sizeCode, s.data, !s.badDataCrc});
    }
    return result;
}

TrackLayout damaged16x256()
{
    TrackLayout layout = layout16x256(7, 1, 99);
    findSector(layout, 3)->badDataCrc = true;
    findSector(layout, 5)->badIdCrc = true;
    findSector(layout, 7)->dataMark = 0xF8;
    SectorRecipe* large = findSector(layout, 9);
    large->sizeCode = 3;
    large->data = randomBytes(1024, 9);
    findSector(layout, 11)->sizeCode = 4;
    findSector(layout, 13)->omitData = true; // so the ID of 14 follows the ID of 13
    findSector(layout, 15)->omitId = true;   // a data field without an ID
    return layout;
}

FluxOptions fluxOptions(double cellTime, double jitter, double speedError, double wow)
{
    FluxOptions options;
    options.cellTime = cellTime;
    options.jitter = jitter;
    options.speedError = speedError;
    options.wow = wow;
    return options;
}

// Sectors -> MFM -> flux -> cells -> bytes -> records, on every revolution.
TEST(RoundTrip, RecordsOfEveryRevolutionMatchTheLayout)
{
    const struct {
        const char* name;
        TrackLayout layout;
        FluxOptions flux;
        float window;
    } cases[] = {
        {"16x256 with defects", damaged16x256(), fluxOptions(2e-6, 0.1e-6, 0, 0), 2e-6f},
        {"9x512 on a fast drive", layout9x512(40, 0, 5), fluxOptions(2e-6, 0.08e-6, 0.015, 0.01), 2e-6f},
        {"18x512 high density", layoutHd18x512(79, 1, 6), fluxOptions(1e-6, 0.05e-6, 0, 0), 1e-6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Record> expected = expectedRecords(c.layout);
        const FluxTrack flux = synthesizeFlux(c.layout, c.flux);
        const CellStream stream = convertFixed(flux, c.window).value();
        ASSERT_EQ(stream.revolutionCells.size(), c.flux.revolutions);
        std::vector<Record> all;
        for (unsigned revolution = 1; revolution <= c.flux.revolutions; ++revolution) {
            const DecodedTrack track = frameRevolution(stream, uint8_t(revolution)).value();
            EXPECT_EQ(records(track.fields), expected) << "revolution " << revolution;
            all.insert(all.end(), expected.begin(), expected.end());
        }
        EXPECT_EQ(records(frameRevolution(stream, 0)->fields), all);
    }
}

// Revolution 1 starts at the first encoded cell, so the framer must give
// back exactly the recorded bytes, flag exactly the recorded sync bytes
// (one position each, nothing for the gaps running into them), and place
// every field at its mark byte.
TEST(RoundTrip, FirstRevolutionGivesTheRecordedBytesAndSyncs)
{
    const TrackLayout layout = damaged16x256();
    const std::vector<TrackByte> recorded = trackBytes(layout, 1, 1);
    const FluxTrack flux = synthesizeFlux(layout, fluxOptions(2e-6, 0.1e-6, 0, 0));
    const DecodedTrack track = frameRevolution(convertFixed(flux, 2e-6f, 1).value(), 1).value();

    // The revolution's last cells go to the next segment, so its last byte
    // may be missing.
    ASSERT_LE(track.bytes.size(), recorded.size());
    ASSERT_GE(track.bytes.size() + 1, recorded.size());
    std::vector<uint8_t> values;
    std::vector<uint16_t> syncs;
    for (size_t i = 0; i < track.bytes.size(); ++i) {
        values.push_back(recorded[i].value);
        if (recorded[i].sync) syncs.push_back(uint16_t(i));
    }
    EXPECT_EQ(track.bytes, values);
    EXPECT_EQ(track.syncPositions, syncs);
    EXPECT_EQ(syncs.size(), 3u + 3u * (16 + 16 - 2));
    for (const SectorField& field : track.fields) {
        EXPECT_EQ(track.bytes[size_t(field.byteOffset - 1)], field.mark);
        EXPECT_EQ(field.bitPosition, 16 * (field.byteOffset - 1));
    }
}

} // namespace
