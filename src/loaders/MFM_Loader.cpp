#include "loaders/MFM_Loader.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/BitCellFlux.h"
#include "loaders/FileContent.h"

namespace {

// The signature with its closing zero byte.
constexpr uint8_t kSignature[] = {'H', 'X', 'C', 'M', 'F', 'M', 0};

// The image header, at the start of the file. The rotation speed and the
// interface mode say nothing the cells do not.
struct ImageHeader {
    static constexpr std::size_t kSize = 19;
    static constexpr std::size_t kTracksOffset = 7, kSidesOffset = 9, kBitRateOffset = 12, kTrackListOffset = 15;

    unsigned tracks, sides, bitRate;
    uint32_t trackList;  // from the start of the file

    static ImageHeader read(const uint8_t* bytes)
    {
        return {readLe16(bytes + kTracksOffset), bytes[kSidesOffset], readLe16(bytes + kBitRateOffset),
                readLe32(bytes + kTrackListOffset)};
    }
};

// One entry of the track list per track side; the list holds tracks * sides
// of them.
struct TrackEntry {
    static constexpr std::size_t kSize = 11;
    static constexpr std::size_t kTrackOffset = 0, kSideOffset = 2, kLengthOffset = 3, kDataOffset = 7;

    unsigned track, side;
    uint32_t length;  // bytes of cells
    uint32_t offset;  // from the start of the file

    static TrackEntry read(const uint8_t* bytes)
    {
        return {readLe16(bytes + kTrackOffset), bytes[kSideOffset], readLe32(bytes + kLengthOffset),
                readLe32(bytes + kDataOffset)};
    }
};

constexpr uint32_t kLongestTrack = kMostSideCellBytes;

class MfmImageReader {
public:
    MfmImageReader(SampleBytes image, const char* path) : bytes_(std::move(image)), image_(bytes_.span()), path_(path)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failTrack(const TrackEntry& entry, const std::string& text) const;
    bool checkHeader();
    bool checkTracks();

    SampleBytes bytes_;  // kept by every side, which is made into flux when read
    std::span<const uint8_t> image_;
    const char* path_;
    ImageHeader header_{};
    std::vector<TrackEntry> entries_;
};

bool MfmImageReader::fail(const std::string& text) const
{
    printError("MFM: " + text + path_);
    return false;
}

bool MfmImageReader::failTrack(const TrackEntry& entry, const std::string& text) const
{
    return fail("track " + std::to_string(entry.track) + " side " + std::to_string(entry.side) + " " + text);
}

bool MfmImageReader::checkHeader()
{
    // A file too short for its header may still say what it is not.
    if (image_.size() < sizeof kSignature || std::memcmp(image_.data(), kSignature, sizeof kSignature) != 0)
        return fail("signature not found in file ");
    if (image_.size() < ImageHeader::kSize) return fail("header truncated in file ");
    header_ = ImageHeader::read(image_.data());
    if (header_.tracks == 0 || header_.sides == 0) return fail("no tracks in file ");
    if (header_.sides > kSideCount)
        return fail("sides value " + std::to_string(header_.sides) + " is not valid in file ");
    if (header_.bitRate == 0) return fail("bit rate 0 is not valid in file ");
    if (header_.trackList < ImageHeader::kSize) return fail("track list overlaps the header in file ");
    const uint64_t entries = uint64_t(header_.tracks) * header_.sides;
    if (header_.trackList + TrackEntry::kSize * entries > image_.size())
        return fail("track list runs past the end of file ");
    entries_.reserve(entries);
    for (uint64_t i = 0; i < entries; ++i)
        entries_.push_back(TrackEntry::read(image_.data() + header_.trackList + TrackEntry::kSize * i));
    return true;
}

// Every entry is checked before any cells become flux.
bool MfmImageReader::checkTracks()
{
    std::vector<bool> seen(TrackTable::kSlots);
    std::vector<ClaimedBytes> claims = {
        {0, ImageHeader::kSize, ClaimedBytes::kNoTrack},
        {header_.trackList, header_.trackList + TrackEntry::kSize * entries_.size(), ClaimedBytes::kNoTrack}};
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TrackEntry& entry = entries_[i];
        if (entry.track >= unsigned(kTrackCount) || entry.side >= unsigned(kSideCount))
            return failTrack(entry, "is out of range in file ");
        const std::size_t slot = TrackTable::index(int(entry.track), int(entry.side));
        if (seen[slot]) return failTrack(entry, "appears twice in file ");
        seen[slot] = true;
        if (entry.length == 0) return failTrack(entry, "holds no cells in file ");
        if (entry.length > kLongestTrack)
            return failTrack(entry, "is longer than " + std::to_string(kLongestTrack) + " bytes in file ");
        if (uint64_t(entry.offset) + entry.length > image_.size())
            return failTrack(entry, "runs past the end of file ");
        claims.push_back({entry.offset, uint64_t(entry.offset) + entry.length, i});
    }
    const std::size_t overlapping = overlappingTrack(std::move(claims));
    if (overlapping != ClaimedBytes::kNoTrack) return failTrack(entries_[overlapping], "overlaps other data in file ");
    return true;
}

bool MfmImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader() || !checkTracks()) return false;
    const CellClock clock = cellClockForBitRate(header_.bitRate);
    for (const TrackEntry& entry : entries_) {
        const SampleBytes image = bytes_;
        const uint32_t offset = entry.offset, length = entry.length;
        fileTracks.cellSides[TrackTable::index(int(entry.track), int(entry.side))] = cellSide([=] {
            return bitCellFlux(image.span().subspan(offset, length), CellOrder::HighBitFirst, clock);
        });
    }
    return true;
}

}  // namespace

bool parseMfmImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    return MfmImageReader(std::move(image), path).read(fileTracks);
}

bool MFM_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kSignature, kSignatureSize) == 0;
}

bool MFM_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseMfmImage(image->shared(), path, fileTracks);
}
