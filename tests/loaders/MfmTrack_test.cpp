// The track writer that sector images are read through, checked against
// the test encoder, which lays tracks out on its own, and read back by the
// decoder.
#include "loaders/MfmTrack.h"

#include <gtest/gtest.h>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/MfmEncoder.h"
#include "support/TrackLayout.h"

namespace {

// The sectors of an encoder layout, for the writer.
std::vector<TrackSector> trackSectors(const TrackLayout& layout)
{
    std::vector<TrackSector> sectors;
    for (const SectorRecipe& recipe : layout.sectors) {
        TrackSector sector;
        sector.cylinder = recipe.cylinder;
        sector.head = recipe.head;
        sector.sector = recipe.sector;
        sector.sizeCode = recipe.sizeCode;
        sector.idCrcOk = !recipe.badIdCrc;
        sector.dataCrcOk = !recipe.badDataCrc;
        sector.deleted = recipe.dataMark == 0xF8;
        if (!recipe.omitData) sector.copies = {recipe.data};
        sectors.push_back(sector);
    }
    return sectors;
}

TrackLayout withoutData(TrackLayout layout, uint8_t sector)
{
    findSector(layout, sector)->omitData = true;
    return layout;
}

TrackLayout deleted(TrackLayout layout, uint8_t sector)
{
    findSector(layout, sector)->dataMark = 0xF8;
    return layout;
}

TrackLayout withGap3(TrackLayout layout, uint32_t gap3)
{
    layout.gap3 = gap3;
    return layout;
}

struct Format {
    const char* name;
    TrackLayout layout;
    TrackFormat format;
};

std::vector<Format> formats()
{
    return {
        {"TR-DOS 16 x 256", layout16x256(3, 1), {54, 250, 300}},
        {"PC 9 x 512", layout9x512(0, 0), {80, 250, 300}},
        {"PC 18 x 512 at 500 kbit/s", layoutHd18x512(79, 1), {84, 500, 300}},
        {"a deleted mark and an ID without data", deleted(withoutData(layout16x256(1, 0), 7), 3), {54, 250, 300}},
        // 9 x 512 with the gap a DSK may record: too long for a revolution,
        // so written with the widest gap3 that fits.
        {"gap3 shrunk to fit", withGap3(layout9x512(0, 0), 104), {120, 250, 300}},
    };
}

TEST(MfmTrack, FormattedTracksAreTheCellsTheEncoderLaysOut)
{
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::vector<TrackSector> sectors = trackSectors(f.layout);
        const std::vector<uint8_t> cells = formattedTrackCells(sectors, f.format, 0);
        EXPECT_EQ(cells.size(), 2 * revolutionBytes(f.format));
        EXPECT_TRUE(cells == packCells(mfmCells(trackBytes(f.layout))));
    }
}

// From the flux, the decoder frames every byte of the revolution from the
// index as it was laid out, and reads every field with the CRC result it
// was written with; each revolution carries its own copy of a weak sector.
TEST(MfmTrack, TheDecoderReadsTheFluxBackByteForByte)
{
    TrackLayout damaged = layout16x256(2, 0);
    findSector(damaged, 4)->badIdCrc = true;
    findSector(damaged, 9)->badDataCrc = true;
    std::vector<TrackSector> sectors = trackSectors(damaged);
    // Sector 12 reads otherwise on each of three revolutions.
    const std::vector<uint8_t> copies[] = {randomBytes(256, 1), randomBytes(256, 2), randomBytes(256, 3)};
    TrackSector& weak = sectors[11];
    weak.dataCrcOk = false;
    weak.copies = {copies[0], copies[1], copies[2]};

    const FluxTrack flux = formattedTrackFlux(sectors, {54, 250, 300});
    EXPECT_EQ(flux.sampleRate, 12'500'000u);
    ASSERT_EQ(flux.revolutionSamples.size(), 3u);
    const std::optional<CellStream> stream = convertFixed(flux, 2e-6f);
    ASSERT_TRUE(stream);
    for (uint8_t revolution = 1; revolution <= 3; ++revolution) {
        SCOPED_TRACE(int(revolution));
        const std::optional<DecodedTrack> track = frameRevolution(*stream, revolution);
        ASSERT_TRUE(track);
        findSector(damaged, 12)->data = copies[revolution - 1];
        std::vector<uint8_t> laidOut;
        for (const TrackByte& byte : trackBytes(damaged)) laidOut.push_back(byte.value);
        // The writer's bad CRCs are its own; the encoder's differ.
        ASSERT_EQ(track->bytes.size(), laidOut.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < laidOut.size(); ++i) differing += track->bytes[i] != laidOut[i];
        EXPECT_LE(differing, 6u);

        EXPECT_EQ(track->fields.size(), 31u);  // sector 4's bad ID hides its data field
        for (const SectorField& field : track->fields) {
            if (field.mark == 0xFE) {
                EXPECT_EQ(field.crcOk, field.sector != 4) << field.sector;
            } else {
                EXPECT_EQ(field.crcOk, field.sector != 9 && field.sector != 12) << field.sector;
                EXPECT_EQ(field.data, findSector(damaged, field.sector)->data) << field.sector;
            }
        }
    }
}

}  // namespace
