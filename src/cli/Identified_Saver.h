#pragma once

#include <memory>
#include <vector>

#include "conversion/DiskSurvey.h"
#include "conversion/ImgSaver.h"

// -o auto: decodes every side as a scan does, keeps it, and once the disk
// is identified hands every side to the writer of the image that suits it
// (see DiskIdentity::image). An output name with no extension gets that
// image's; one whose extension names an image format keeps choosing it.
class Identified_Saver : public ImgSaver {
public:
    // Before a writer is chosen, the lines about decoding a side are the
    // scan's.
    std::string name() const override { return chosen_ ? chosen_->name() : "Scan"; }
    // Every side is kept until the end, so no side may be longer than the
    // smallest limit of a writer it may go to.
    uint64_t maxTrackBytes() const override;
    bool wantsWeakCopies() const override { return true; }
    EncodingSet encodings() const override
    {
        return {TrackEncoding::IbmMfm, TrackEncoding::IbmFm, TrackEncoding::Amiga};
    }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t, uint8_t) override {}
    void surveyed(const DiskSurvey& survey) override { survey_ = &survey; }
    std::optional<std::string> finish(const std::string& outputFile) override;
    std::vector<PatchedSector> patchedSectors() const override;

private:
    struct KeptSide {
        uint8_t track = 0;
        uint8_t side = 0;
        DecodedSide decoded;
    };

    const ConvOptions* options_ = nullptr;
    const TrackTable* table_ = nullptr;
    const DiskSurvey* survey_ = nullptr;
    std::vector<KeptSide> sides_;
    std::unique_ptr<ImgSaver> chosen_;
};
