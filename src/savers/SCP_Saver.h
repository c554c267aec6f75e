#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ImgSaver.h"
#include "core/HugePages.h"

// Writes the disk as a SuperCard Pro flux image: the flux of every
// revolution the dumps hold for each track side (a bit-cell image's one
// revolution as its cells' flux), at the format's own 25 ns tick, each
// revolution's index time beside it. The dumps' flux after the last index
// has no place in the format and is left out.
class SCP_Saver : public ImgSaver {
public:
    std::string name() const override { return "SCP"; }
    uint64_t maxTrackBytes() const override;
    bool wantsEveryRevolution() const override { return true; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t track, uint8_t side) override;
    std::optional<std::string> finish(const std::string& outputFile) override;

private:
    const TrackTable* table_ = nullptr;
    DiskShape shape_;
    uint8_t lastLoaded_ = 0;
    unsigned revolutions_ = 0;  // stored for every track side: the fewest any side holds
    unsigned rate_ = 0;         // kbit/s of the first side decoded
    ImageBytes image_;
    std::vector<uint32_t> entries_;  // offset of each track's header, 0 for none
    std::string failure_;            // why the image cannot be written, once known
    bool quiet_ = false;
};
