#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "loaders/KVT_Loader.h"
#include "core/TrackTable.h"
#include "support/SharedFolder.h"

// Comparison of a capture's track sides with the KVT conversion beside it
// in the sample folder. The clocks differ, so the fields' bit positions may
// too; what a reader of the disk sees must not.

inline ConvOptions allTrackSides()
{
    ConvOptions options;
    options.parseTrackSelection("0-255", 2);
    return options;
}

// What a reader of the disk sees of a field: its mark, C, H, R, N and CRC
// result, and for a good field its data. A field that fails its CRC is
// compared without its bytes: on a sector made unreadable on purpose they
// change with the finest timing, and so with the clock.
inline std::vector<std::string> decodedSectors(const FluxTrack& track, uint8_t revolution)
{
    std::vector<std::string> sectors;
    const std::optional<CellStream> stream = convertFixed(track, 2e-6f);
    if (!stream) return sectors;
    const std::optional<DecodedTrack> decoded = frameRevolution(*stream, revolution);
    if (!decoded) return sectors;
    for (const SectorField& f : decoded->fields) {
        std::string text = "mark " + std::to_string(f.mark) + " C " + std::to_string(f.cylinder) + " H " +
                           std::to_string(f.head) + " R " + std::to_string(f.sector) + " N " +
                           std::to_string(f.sizeCode) + (f.crcOk ? " good" : " bad");
        if (f.crcOk) {
            uint32_t hash = 2166136261u;
            for (uint8_t byte : f.data) hash = (hash ^ byte) * 16777619u;
            text += " data " + std::to_string(f.data.size()) + " bytes, hash " + std::to_string(hash);
        }
        sectors.push_back(text);
    }
    return sectors;
}

// Every revolution of every track side the KVT file holds decodes to the
// same sectors from the capture; returns how many fields were compared.
inline std::size_t expectSameSectors(const TrackTable& capture, const std::string& kvtPath)
{
    TrackTable reference;
    EXPECT_TRUE(KVT_Loader().loadFile(kvtPath.c_str(), allTrackSides(), reference));
    std::size_t compared = 0;
    for (int t = 0; t < kTrackCount; ++t) {
        for (int s = 0; s < kSideCount; ++s) {
            const FluxTrack* expected = reference.find(t, s);
            const FluxTrack* actual = capture.find(t, s);
            EXPECT_EQ(expected == nullptr, actual == nullptr) << "track " << t << " side " << s;
            if (expected == nullptr || actual == nullptr) continue;
            EXPECT_EQ(actual->revolutionSamples.size(), expected->revolutionSamples.size());
            for (std::size_t r = 1; r <= expected->revolutionSamples.size(); ++r) {
                const std::vector<std::string> sectors = decodedSectors(*expected, uint8_t(r));
                EXPECT_EQ(decodedSectors(*actual, uint8_t(r)), sectors)
                    << "track " << t << " side " << s << " revolution " << r;
                compared += sectors.size();
            }
        }
    }
    return compared;
}
