#pragma once

#include <string>
#include <vector>

#include "conversion/DiskSurvey.h"
#include "conversion/ImgSaver.h"

// The lines of a scan (--scan): a map of the disk, one line per track side
// with its rate, encoding, layout and sector numbers, each damaged sector
// marked after its number, runs of alike sides folded into one line; a
// legend of the marks used; then the summary and the format the disk is.
// Quiet, only one line: the format and the counts.
std::vector<std::string> scanLines(const DiskSurvey& survey, bool quiet);

// The scan as a writer that writes no file: every side is decoded as a
// conversion would, Amiga sectors sought where no IBM ID is read, and
// weak sectors told apart; its summary is the scan's lines.
class ScanSaver : public ImgSaver {
public:
    std::string name() const override { return "Scan"; }
    uint64_t maxTrackBytes() const override { return SideSettings().maxTrackBytes; }
    bool wantsWeakCopies() const override { return true; }
    EncodingSet encodings() const override
    {
        return {TrackEncoding::IbmMfm, TrackEncoding::IbmFm, TrackEncoding::Amiga};
    }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t, uint8_t, const DecodedSide&) override {}
    void addAbsentSide(uint8_t, uint8_t) override {}
    void surveyed(const DiskSurvey& survey) override { survey_ = &survey; }
    std::optional<std::string> finish(const std::string& outputFile) override;

private:
    bool quiet_ = false;
    const DiskSurvey* survey_ = nullptr;
};
