#pragma once

#include <cstdint>
#include <vector>

#include "conversion/ImgSaver.h"
#include "decoder/AmigaSectors.h"

// Written into a sector of the image that no read found at all.
constexpr uint8_t kAmigaFillByte = 0x00;

// Writes the disk as an Amiga sector image: 80 cylinders, head 0 then head
// 1, each side's 11 sectors of 512 bytes (22 on high density) in number
// order, with no header. A disk holding no Amiga sector but IBM ones is
// refused, and nothing is written.
class ADF_Saver : public ImgSaver {
public:
    std::string name() const override { return "ADF"; }
    uint64_t maxTrackBytes() const override;
    EncodingSet encodings() const override { return {TrackEncoding::Amiga}; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t track, uint8_t side) override;
    std::optional<std::string> finish(const std::string& outputFile) override;
    std::vector<PatchedSector> patchedSectors() const override { return patched_; }

    // What the image keeps of one track side.
    struct Side {
        uint8_t track = 0;
        uint8_t side = 0;
        bool absent = false;
        bool ibmSectors = false;           // an IBM ID field read good
        std::vector<AmigaSector> sectors;  // one read per sector number, headers good
    };

private:
    // sideLine is the side's own line, or empty.
    void appendSide(std::vector<uint8_t>& image, const Side& side, const std::string& sideLine, unsigned sectorCount);

    std::vector<Side> sides_;  // in image order
    std::vector<PatchedSector> patched_;
    uint8_t lastLoaded_ = 0;
};
