#include "loaders/HFE_Loader.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/BitCellFlux.h"
#include "loaders/FileContent.h"

namespace {

constexpr char kSignature[] = "HXCPICFE";
constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
// The first version of the format calls itself revision 0.
constexpr unsigned kRevision = 0;

// Offsets in the file are counted in blocks.
constexpr uint64_t kBlockSize = 512;

// The image header, at the start of the first block. The encoding, rotation
// speed, interface mode and the rest say nothing the cells do not.
struct ImageHeader {
    static constexpr std::size_t kSize = 26;
    static constexpr std::size_t kRevisionOffset = 8, kTracksOffset = 9, kSidesOffset = 10, kBitRateOffset = 12,
                                 kTrackListOffset = 18;

    unsigned revision, tracks, sides, bitRate;
    unsigned trackList;  // in blocks

    static ImageHeader read(const uint8_t* bytes)
    {
        return {bytes[kRevisionOffset], bytes[kTracksOffset], bytes[kSidesOffset], readLe16(bytes + kBitRateOffset),
                readLe16(bytes + kTrackListOffset)};
    }
};

// One entry of the track list per track, cylinder 0 first.
struct TrackEntry {
    static constexpr std::size_t kSize = 4;
    static constexpr std::size_t kDataOffset = 0, kLengthOffset = 2;

    unsigned offset;  // in blocks
    unsigned length;  // bytes of both sides together

    static TrackEntry read(const uint8_t* bytes) { return {readLe16(bytes + kDataOffset), readLe16(bytes + kLengthOffset)}; }
};

// A track's data is a run of blocks, each holding a piece of side 0's cells
// and then the same length of side 1's, so that the emulator reads both
// sides from one place. Each side has half the track's length.
constexpr std::size_t kSidePiece = 256;

// Where byte i of a side lies, from the start of its track's data.
uint64_t sideByteOffset(uint64_t i, unsigned side)
{
    return i / kSidePiece * 2 * kSidePiece + side * kSidePiece + i % kSidePiece;
}

class HfeImageReader {
public:
    HfeImageReader(std::span<const uint8_t> image, const char* path) : image_(image), path_(path) {}

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failTrack(std::size_t track, const std::string& text) const;
    bool checkHeader();
    bool checkTracks();
    uint64_t trackStart(const TrackEntry& entry) const { return kBlockSize * entry.offset; }
    // One past the last byte of the sides the image holds.
    uint64_t trackEnd(const TrackEntry& entry) const
    {
        return trackStart(entry) + sideByteOffset(entry.length / 2 - 1, header_.sides - 1) + 1;
    }

    std::span<const uint8_t> image_;
    const char* path_;
    ImageHeader header_{};
    std::vector<TrackEntry> entries_;
    std::vector<uint8_t> cells_;  // one side's cells, gathered from the blocks
};

bool HfeImageReader::fail(const std::string& text) const
{
    printError("HFE: " + text + path_);
    return false;
}

bool HfeImageReader::failTrack(std::size_t track, const std::string& text) const
{
    return fail("track " + std::to_string(track) + " " + text);
}

bool HfeImageReader::checkHeader()
{
    // A file too short for its header may still say what it is not.
    if (image_.size() < kSignatureLength || std::memcmp(image_.data(), kSignature, kSignatureLength) != 0)
        return fail("signature not found in file ");
    if (image_.size() < ImageHeader::kSize) return fail("header truncated in file ");
    header_ = ImageHeader::read(image_.data());
    if (header_.revision != kRevision)
        return fail("format revision " + std::to_string(header_.revision) + " is not supported in file ");
    if (header_.tracks == 0 || header_.sides == 0) return fail("no tracks in file ");
    if (header_.sides > kSideCount)
        return fail("sides value " + std::to_string(header_.sides) + " is not valid in file ");
    if (header_.bitRate == 0) return fail("bit rate 0 is not valid in file ");
    if (header_.trackList == 0) return fail("track list overlaps the header in file ");
    const uint64_t listStart = kBlockSize * header_.trackList;
    if (listStart + TrackEntry::kSize * header_.tracks > image_.size())
        return fail("track list runs past the end of file ");
    for (unsigned i = 0; i < header_.tracks; ++i)
        entries_.push_back(TrackEntry::read(image_.data() + listStart + TrackEntry::kSize * i));
    return true;
}

// Every entry is checked before any cells become flux.
bool HfeImageReader::checkTracks()
{
    const uint64_t listStart = kBlockSize * header_.trackList;
    std::vector<ClaimedBytes> claims = {
        {0, ImageHeader::kSize, ClaimedBytes::kNoTrack},
        {listStart, listStart + TrackEntry::kSize * entries_.size(), ClaimedBytes::kNoTrack}};
    for (std::size_t track = 0; track < entries_.size(); ++track) {
        const TrackEntry& entry = entries_[track];
        if (entry.length / 2 == 0) return failTrack(track, "holds no cells in file ");
        if (trackEnd(entry) > image_.size()) return failTrack(track, "runs past the end of file ");
        claims.push_back({trackStart(entry), trackEnd(entry), track});
    }
    const std::size_t overlapping = overlappingTrack(std::move(claims));
    if (overlapping != ClaimedBytes::kNoTrack) return failTrack(overlapping, "overlaps other data in file ");
    return true;
}

bool HfeImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader() || !checkTracks()) return false;
    const CellClock clock = cellClockForBitRate(header_.bitRate);
    for (std::size_t track = 0; track < entries_.size(); ++track) {
        const TrackEntry& entry = entries_[track];
        const uint8_t* data = image_.data() + trackStart(entry);
        cells_.resize(entry.length / 2);
        for (unsigned side = 0; side < header_.sides; ++side) {
            for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] = data[sideByteOffset(i, side)];
            fileTracks.slots[TrackTable::index(int(track), int(side))] =
                std::make_unique<FluxTrack>(bitCellFlux(cells_, CellOrder::LowBitFirst, clock));
        }
    }
    return true;
}

}  // namespace

bool parseHfeImage(std::span<const uint8_t> image, const char* path, TrackTable& fileTracks)
{
    return HfeImageReader(image, path).read(fileTracks);
}

bool HFE_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kSignature, kSignatureSize) == 0;
}

bool HFE_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseHfeImage(image->bytes(), path, fileTracks);
}
