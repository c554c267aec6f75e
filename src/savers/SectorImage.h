#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/ImgSaver.h"
#include "decoder/DecodedTrack.h"

// What the sector image formats share: the sectors a side holds, taken from
// its fields, and the plain sector images (IMG, TRD) built from them.

// Written into a sector of the image that no read found at all: the byte a
// freshly formatted sector holds.
constexpr uint8_t kSectorFillByte = 0xE5;

// One ID field found on a side and the data field that followed it.
struct FoundSector {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    bool idCrcOk = false;  // and its size code is one a controller reads
    bool hasData = false;
    bool dataCrcOk = false;
    bool deleted = false;
    std::vector<uint8_t> data;
    TrackEncoding encoding = TrackEncoding::IbmMfm;
};

// The encodings of the IBM sector format: a controller reads the same ID
// and data fields in either, so every sector image holds both.
constexpr EncodingSet kIbmEncodings{TrackEncoding::IbmMfm, TrackEncoding::IbmFm};

// The sectors of a track in the order they pass the head, of the fields
// recorded in one of these encodings.
std::vector<FoundSector> foundSectors(const DecodedTrack& track, EncodingSet encodings = kIbmEncodings);

// One track side as a sector image sees it; absent when the dumps lack it.
struct SideSectors {
    uint8_t track = 0;
    uint8_t side = 0;
    bool absent = false;
    std::vector<FoundSector> sectors;
    // The data rate the side was read at, kbit/s, as a controller is set to
    // it: that of MFM in the side's cells (an FM side at 250 carries data at
    // 125); 0 when absent.
    unsigned bitRate = 0;
};

// Whether the side holds a sector with a good ID.
bool holdsSector(const SideSectors& side);

// The last track on which a side holds a sector, or none.
std::optional<unsigned> lastTrackHoldingSector(const std::vector<SideSectors>& sides);

// The sides of tracks 0 to tracks - 1, side 0 alone or both, in image order:
// those given, the others absent.
std::vector<SideSectors> imageSides(const std::vector<SideSectors>& sides, unsigned tracks, bool doubleSided);

// The encoding most of the side's sectors with a good ID were read in
// (MFM when none, or as many of each): a format that records one per track
// side records the side in it.
TrackEncoding mainEncoding(const SideSectors& side);

// The geometry of a plain sector image: every side holds sectors
// firstSector .. firstSector + count - 1 of one size.
struct SectorLayout {
    unsigned count = 0;
    uint8_t firstSector = 1;
    uint8_t sizeCode = 0;

    uint32_t sectorBytes() const { return 128u << sizeCode; }
    friend bool operator==(const SectorLayout&, const SectorLayout&) = default;
};

// The most bytes of sectors a track side of a plain sector image holds:
// more than any real track (a 2.88 MB disk's holds 18 KiB), so a layout
// beyond it comes of damaged IDs and would only fill the image.
constexpr uint32_t kMostLayoutBytes = 32 * 1024;

// The layout most sides that hold sectors have, or none when no side does.
std::optional<SectorLayout> commonLayout(const std::vector<SideSectors>& sides);

// The first side holding a sector (with a good ID) outside the layout.
const SideSectors* firstMisfit(const std::vector<SideSectors>& sides, const SectorLayout& layout);

// Appends each side's sectors in the layout's order to the image: the copy
// read with a good CRC, else a copy with a bad one, else fill. Each sector
// not read right gets one line prefixed by the format's name, and the sides
// that hold none are named in runs of tracks (see sideRunLines).
// The sectors so written are added to patched.
void appendLayoutSides(std::vector<uint8_t>& image, std::span<const SideSectors> sides, const SectorLayout& layout,
                       const std::string& format, std::vector<PatchedSector>& patched);

// A writer that keeps the sectors of every side and builds its image once
// every side is in, when the disk's layout is known.
class SectorImageSaver : public ImgSaver {
public:
    uint64_t maxTrackBytes() const override;
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t track, uint8_t side) override;
    std::vector<PatchedSector> patchedSectors() const override { return patched_; }

protected:
    DiskShape shape_;
    std::vector<PatchedSector> patched_;
    std::vector<SideSectors> sides_;  // in image order
};
