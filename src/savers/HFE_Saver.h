#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ImgSaver.h"
#include "core/HugePages.h"

// The two versions of the format a floppy emulator takes: the first, which
// every emulator reads, and the third, whose tracks may also hold opcodes
// (index, bit rate, random cells).
enum class HfeVersion { First, Third };

// Writes the disk as an HFE image: a header block, the track list, then
// every cylinder's bit cells, both sides interleaved a piece at a time.
// Each side holds the cells of the revolution written; a side a merge
// mended holds the cells of its mended bytes, as a disk controller would
// write them. The third version also plays every sector that reads
// differently on every revolution (a weak sector) as random cells.
class HFE_Saver : public ImgSaver {
public:
    explicit HFE_Saver(HfeVersion version = HfeVersion::First) : version_(version) {}

    std::string name() const override { return "HFE"; }
    uint64_t maxTrackBytes() const override;
    bool wantsCells() const override { return true; }
    // An HFE track holds cells at the rate its header states, which readers
    // take as the controller's rate: an FM side is kept as the cells of that
    // rate (two for each FM cell), as the MFM decode converts it, not as the
    // FM decode's cells at half of it.
    EncodingSet encodings() const override { return {TrackEncoding::IbmMfm}; }
    bool wantsWeakCopies() const override { return version_ == HfeVersion::Third; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    void addAbsentSide(uint8_t track, uint8_t side) override;
    std::optional<std::string> finish(const std::string& outputFile) override;

    // One track side as the image stores it.
    struct Side {
        uint8_t track = 0;
        uint8_t side = 0;
        bool absent = false;
        unsigned rate = 0;           // kbit/s of the window its cells were measured with
        // Where its cells lie in the writer's store, as the image holds them
        // (the first of a byte in bit 0), without the third version's
        // opcodes that start the track.
        std::size_t offset = 0;
        std::size_t size = 0;
    };

private:
    HfeVersion version_;
    DiskShape shape_;
    bool quiet_ = false;
    std::vector<std::string> absentLines_;  // per side in image order, empty where nothing is said
    uint8_t lastLoaded_ = 0;
    std::vector<Side> sides_;  // in image order
    ImageBytes store_;
    bool ibmSectors_ = false;
    bool amigaSectors_ = false;
};
