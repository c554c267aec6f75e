#include "loaders/UDI_Loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/UdiChecksum.h"
#include "loaders/FileContent.h"
#include "loaders/MfmTrack.h"

namespace {

constexpr char kSignature[] = "UDI!";

// The header: signature, the size of everything before the closing
// checksum, version, last cylinder, last side (0 or 1), a spare byte and
// the length of an extended header that follows.
struct ImageHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kSizeOffset = 4, kVersionOffset = 8, kLastCylinderOffset = 9, kLastSideOffset = 10,
                                 kExtendedOffset = 12;

    uint64_t checkedSize;
    unsigned version, lastCylinder, lastSide;
    uint64_t extendedBytes;

    static ImageHeader read(const uint8_t* bytes)
    {
        return {readLe32(bytes + kSizeOffset), bytes[kVersionOffset], bytes[kLastCylinderOffset],
                bytes[kLastSideOffset], readLe32(bytes + kExtendedOffset)};
    }
};
constexpr std::size_t kChecksumBytes = 4;

// A track record: type, length, the bytes, then one bit a byte for those
// written as sync bytes; a track with weak bytes has a second such map
// after it, flagging the bytes whose reads differ.
constexpr std::size_t kRecordHeaderBytes = 3;
constexpr uint8_t kMfmTrack = 0x00;
constexpr uint8_t kMfmTrackWithWeakBytes = 0x80;

uint64_t recordBytes(uint8_t type, uint64_t length)
{
    const uint64_t maps = type == kMfmTrackWithWeakBytes ? 2 : 1;
    return kRecordHeaderBytes + length + maps * ((length + 7) / 8);
}

class UdiImageReader {
public:
    UdiImageReader(SampleBytes image, const char* path) : bytes_(std::move(image)), image_(bytes_.span()), path_(path)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool checkHeader();
    bool checkRecords();

    SampleBytes bytes_;  // kept by every side, which is made into flux when read
    std::span<const uint8_t> image_;
    const char* path_;
    ImageHeader header_{};
    std::vector<uint64_t> records_;  // offsets, in image order
};

bool UdiImageReader::fail(const std::string& text) const
{
    printError("UDI: " + text + path_);
    return false;
}

bool UdiImageReader::checkHeader()
{
    const std::size_t signatureLength = sizeof kSignature - 1;
    if (image_.size() < signatureLength || std::memcmp(image_.data(), kSignature, signatureLength) != 0)
        return fail("signature not found in file ");
    if (image_.size() < ImageHeader::kSize) return fail("header truncated in file ");
    header_ = ImageHeader::read(image_.data());
    if (header_.checkedSize + kChecksumBytes != image_.size())
        return fail("size " + std::to_string(header_.checkedSize) + " in the header is not that of file ");
    if (readLe32(image_, header_.checkedSize) != udiChecksum(image_.data(), header_.checkedSize))
        return fail("checksum does not match in file ");
    if (header_.version != 0)
        return fail("version " + std::to_string(header_.version) + " is not supported in file ");
    if (header_.lastSide > 1) return fail("sides value " + std::to_string(header_.lastSide) + " is not valid in file ");
    if (ImageHeader::kSize + header_.extendedBytes > header_.checkedSize)
        return fail("extended header runs past the end of file ");
    return true;
}

bool UdiImageReader::checkRecords()
{
    uint64_t at = ImageHeader::kSize + header_.extendedBytes;
    const unsigned sides = header_.lastSide + 1;
    for (unsigned cylinder = 0; cylinder <= header_.lastCylinder; ++cylinder) {
        for (unsigned side = 0; side < sides; ++side) {
            const std::string trackSide = "track " + std::to_string(cylinder) + " side " + std::to_string(side);
            if (at + kRecordHeaderBytes > header_.checkedSize)
                return fail(trackSide + " runs past the end of file ");
            // The weak bytes' map is passed over: the bytes recorded are
            // one read of them, which is what a sector image can hold.
            const uint8_t type = image_[at];
            if (type != kMfmTrack && type != kMfmTrackWithWeakBytes)
                return fail(trackSide + " is of type " + std::to_string(type) + ", not an MFM track, in file ");
            const uint64_t length = readLe16(image_, at + 1);
            if (at + recordBytes(type, length) > header_.checkedSize)
                return fail(trackSide + " runs past the end of file ");
            records_.push_back(at);
            at += recordBytes(type, length);
        }
    }
    if (at != header_.checkedSize) return fail("track records end before the checksum in file ");
    return true;
}

bool UdiImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader() || !checkRecords()) return false;
    std::size_t longest = 0;
    for (const uint64_t at : records_) longest = std::max<std::size_t>(longest, readLe16(image_, at + 1));
    // The image records no data rate: the length of its tracks says it.
    const CellClock clock = cellClockForBitRate(bitRateForTrackBytes(longest));
    const unsigned sides = header_.lastSide + 1;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::size_t length = readLe16(image_, records_[i] + 1);
        const std::size_t start = records_[i] + kRecordHeaderBytes;
        fileTracks.cellSides[TrackTable::index(int(i / sides), int(i % sides))] = cellSide([=, image = bytes_] {
            const uint8_t* bytes = image.data() + start;
            const uint8_t* syncs = bytes + length;
            MfmCells cells(length);
            for (std::size_t k = 0; k < length; ++k) {
                if ((syncs[k / 8] >> (k % 8)) & 1) {
                    cells.sync(bytes[k]);
                } else {
                    cells.data(bytes[k]);
                }
            }
            std::vector<std::vector<uint8_t>> revolution;
            revolution.push_back(cells.take());
            return cellRevolutionsFlux(std::move(revolution), clock);
        });
    }
    return true;
}

}  // namespace

bool parseUdiImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    return UdiImageReader(std::move(image), path).read(fileTracks);
}

bool UDI_Loader::detect(Signature firstBytes) { return std::memcmp(firstBytes.data(), kSignature, kSignatureSize) == 0; }

bool UDI_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseUdiImage(image->shared(), path, fileTracks);
}
