#include "loaders/IMD_Loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ImdFormat.h"
#include "core/Messages.h"
#include "loaders/BitCellFlux.h"
#include "loaders/FileContent.h"
#include "loaders/MfmTrack.h"

namespace {

// A record holds no more sector data than two revolutions take at its data
// rate, which every real track fits in: one record of one-byte sectors
// (255 x 8 KiB) would otherwise become megabytes of flux.
constexpr std::size_t kMostRevolutionsOfData = 2;

// One track record, checked against the file; its sectors' data lie in the
// file or, filled from one byte, in filled.
struct TrackRecord {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    TrackFormat format;
    std::vector<TrackSector> sectors;
    std::vector<std::vector<uint8_t>> filled;
};

class ImdImageReader {
public:
    ImdImageReader(SampleBytes image, const char* path) : bytes_(std::move(image)), image_(bytes_.span()), path_(path)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failTrack(const TrackRecord& track, const std::string& text) const;
    bool readRecord(TrackRecord& track);
    bool readSectors(TrackRecord& track, uint8_t count, uint8_t sizeCode, uint8_t flags);
    // The next n bytes, or nothing when the file ends first.
    std::optional<std::span<const uint8_t>> take(std::size_t n);

    SampleBytes bytes_;  // kept by every side, which is made into flux when read
    std::span<const uint8_t> image_;
    const char* path_;
    std::size_t at_ = 0;
};

bool ImdImageReader::fail(const std::string& text) const
{
    printError("IMD: " + text + path_);
    return false;
}

bool ImdImageReader::failTrack(const TrackRecord& track, const std::string& text) const
{
    return fail("track " + std::to_string(track.cylinder) + " side " + std::to_string(track.head) + " " + text);
}

std::optional<std::span<const uint8_t>> ImdImageReader::take(std::size_t n)
{
    if (image_.size() - at_ < n) return std::nullopt;
    const std::span<const uint8_t> bytes = image_.subspan(at_, n);
    at_ += n;
    return bytes;
}

bool ImdImageReader::readRecord(TrackRecord& track)
{
    const std::optional<std::span<const uint8_t>> header = take(ImdTrackField::kSize);
    if (!header) return fail("a track record runs past the end of file ");
    const uint8_t mode = (*header)[ImdTrackField::kMode];
    const uint8_t head = (*header)[ImdTrackField::kHead];
    const uint8_t count = (*header)[ImdTrackField::kSectorCount];
    const uint8_t sizeCode = (*header)[ImdTrackField::kSizeCode];
    track.cylinder = (*header)[ImdTrackField::kCylinder];
    track.head = head & kImdHeadBit;
    if ((head & ~(kImdHeadBit | kImdCylinderMapFlag | kImdHeadMapFlag)) != 0)
        return failTrack(track, "has head value " + std::to_string(head) + ", which is not valid, in file ");
    if (mode >= kImdModeCount)
        return failTrack(track, "has mode " + std::to_string(mode) + ", not one of 0-5, in file ");
    if (sizeCode > kImdLargestSizeCode)
        return failTrack(track, "has size code " + std::to_string(sizeCode) + ", more than 6, in file ");
    track.format.bitRate = kImdModes[mode].bitRate;
    track.format.encoding = kImdModes[mode].encoding;
    const std::size_t revolution = revolutionBytes(track.format) / (track.format.encoding == TrackEncoding::IbmFm ? 2 : 1);
    if (std::size_t(count) * (std::size_t(128) << sizeCode) > kMostRevolutionsOfData * revolution)
        return failTrack(track, "holds " + std::to_string(count) + " sectors of " + std::to_string(128u << sizeCode) +
                                    " bytes, more than a track holds at its data rate, in file ");
    return readSectors(track, count, sizeCode, head);
}

bool ImdImageReader::readSectors(TrackRecord& track, uint8_t count, uint8_t sizeCode, uint8_t flags)
{
    const std::optional<std::span<const uint8_t>> numbers = take(count);
    const std::optional<std::span<const uint8_t>> cylinders =
        (flags & kImdCylinderMapFlag) != 0 ? take(count) : std::optional(std::span<const uint8_t>());
    const std::optional<std::span<const uint8_t>> heads =
        (flags & kImdHeadMapFlag) != 0 ? take(count) : std::optional(std::span<const uint8_t>());
    if (!numbers || !cylinders || !heads) return failTrack(track, "runs past the end of file ");
    const std::size_t size = std::size_t(128) << sizeCode;
    track.filled.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TrackSector sector;
        sector.cylinder = cylinders->empty() ? track.cylinder : (*cylinders)[i];
        sector.head = heads->empty() ? track.head : (*heads)[i];
        sector.sector = (*numbers)[i];
        sector.sizeCode = sizeCode;
        const std::optional<std::span<const uint8_t>> type = take(1);
        if (!type) return failTrack(track, "runs past the end of file ");
        const uint8_t byte = type->front();
        if (byte > kImdLargestRecord)
            return failTrack(track, "has a sector record of type " + std::to_string(byte) +
                                        ", not one of 0-8, in file ");
        if (byte != kImdUnavailable) {
            const ImdRecord record = imdRecordOf(byte);
            const std::optional<std::span<const uint8_t>> data = take(record.compressed ? 1 : size);
            if (!data) return failTrack(track, "runs past the end of file ");
            sector.deleted = record.deleted;
            sector.dataCrcOk = !record.dataError;
            if (record.compressed) {
                track.filled.emplace_back(size, data->front());
                sector.copies.push_back(track.filled.back());
            } else {
                sector.copies.push_back(*data);
            }
        }
        track.sectors.push_back(std::move(sector));
    }
    return true;
}

bool ImdImageReader::read(TrackTable& fileTracks)
{
    if (image_.size() < kImdSignatureLength || std::memcmp(image_.data(), kImdSignature, kImdSignatureLength) != 0)
        return fail("signature not found in file ");
    const auto commentEnd = std::find(image_.begin(), image_.end(), kImdCommentEnd);
    if (commentEnd == image_.end()) return fail("comment not ended in file ");
    at_ = std::size_t(commentEnd - image_.begin()) + 1;
    // Every record is checked before any track is laid out, so that the
    // file reaches the table whole or not at all.
    std::vector<TrackRecord> tracks;
    std::vector<bool> seen(TrackTable::kSlots, false);
    while (at_ < image_.size()) {
        TrackRecord track;
        if (!readRecord(track)) return false;
        const std::size_t slot = TrackTable::index(track.cylinder, track.head);
        if (seen[slot]) return failTrack(track, "is recorded twice in file ");
        seen[slot] = true;
        tracks.push_back(std::move(track));
    }
    if (tracks.empty()) return fail("no tracks in file ");
    unsigned cylinders = 0, heads = 1;
    for (const TrackRecord& track : tracks) {
        cylinders = std::max(cylinders, track.cylinder + 1u);
        if (track.head == 1) heads = 2;
    }
    // Each side is made into flux when the conversion reads it; its sectors
    // point into the file's bytes and its own filled records, which it keeps.
    const TrackFormat first = tracks.front().format;
    for (TrackRecord& track : tracks) {
        const std::size_t slot = TrackTable::index(track.cylinder, track.head);
        auto record = std::make_shared<const TrackRecord>(std::move(track));
        fileTracks.cellSides[slot] =
            cellSide([record, image = bytes_] { return formattedTrackFlux(record->sectors, record->format); });
    }
    // An unformatted side at the rate of the disk's first track.
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder)
        for (unsigned head = 0; head < heads; ++head)
            if (!seen[TrackTable::index(int(cylinder), int(head))])
                fileTracks.cellSides[TrackTable::index(int(cylinder), int(head))] =
                    cellSide([first] { return formattedTrackFlux({}, first); });
    return true;
}

}  // namespace

bool parseImdImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    return ImdImageReader(std::move(image), path).read(fileTracks);
}

bool IMD_Loader::detect(Signature firstBytes)
{
    static_assert(kImdSignatureLength == kSignatureSize);
    return std::memcmp(firstBytes.data(), kImdSignature, kSignatureSize) == 0;
}

bool IMD_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseImdImage(image->shared(), path, fileTracks);
}
