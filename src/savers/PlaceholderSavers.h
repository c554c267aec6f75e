#pragma once

#include "conversion/ImgSaver.h"

// Output formats named on the command line that cannot be written yet: each
// refuses before anything is decoded.
class PlaceholderSaver : public ImgSaver {
public:
    uint64_t maxTrackBytes() const override { return 0; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t, uint8_t, const DecodedSide&) override {}
    void addAbsentSide(uint8_t, uint8_t) override {}
    std::optional<std::string> finish(const std::string&) override { return std::nullopt; }
};

class ADF_Saver : public PlaceholderSaver {
public:
    std::string name() const override { return "ADF"; }
};
