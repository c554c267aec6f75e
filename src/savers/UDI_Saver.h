#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/ImgSaver.h"
#include "savers/UdiImage.h"

// Writes the disk as a UDI image: header, one record per track side (MFM
// bytes + sync bitmap), CRC-32; the file is written in one piece or not at
// all.
class UDI_Saver : public ImgSaver {
public:
    std::string name() const override { return "UDI"; }
    uint64_t maxTrackBytes() const override;
    bool keepsTrackBytes() const override { return true; }
    // A merge tells the weak sectors, whose bytes the records then flag.
    bool wantsWeakCopies() const override { return merge_; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t track, uint8_t side) override;
    std::optional<std::string> finish(const std::string& outputFile) override;

private:
    DiskShape shape_;
    bool quiet_ = false;
    bool merge_ = false;
    std::vector<std::string> absentLines_;  // per side in image order, empty where nothing is said
    // The image takes every record as it is encoded, so that no decoded
    // track outlives its side; the padding to the longest comes at the end.
    std::optional<UdiImageBuilder> builder_;
};
