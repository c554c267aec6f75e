#include "loaders/DSK_Loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/IbmFormat.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/FileContent.h"
#include "loaders/MfmTrack.h"

namespace {

// The disk information block: the signature, then the counts, and in an
// extended image a table of each track side's size in 256-byte units, 0 for
// an unformatted side. A standard image gives one size for every side.
constexpr char kExtendedSignature[] = "EXTENDED";
constexpr char kStandardSignature[] = "MV - CPC";
constexpr std::size_t kSignatureLength = 8;
constexpr std::size_t kHeaderBytes = 256;
constexpr std::size_t kTrackCountOffset = 0x30, kSideCountOffset = 0x31, kTrackSizeOffset = 0x32,
                      kSizeTableOffset = 0x34;
constexpr std::size_t kMostTableEntries = kHeaderBytes - kSizeTableOffset;
constexpr uint64_t kSizeUnit = 256;

// A track side's entry: its information block, the sectors' list, then
// their data in the list's order.
constexpr char kTrackSignature[] = "Track-Info";
constexpr std::size_t kTrackSignatureLength = sizeof kTrackSignature - 1;
constexpr std::size_t kTrackInfoBytes = 256;
constexpr std::size_t kDataRateOffset = 0x12, kRecordingModeOffset = 0x13, kSizeCodeOffset = 0x14, kSectorCountOffset = 0x15, kGap3Offset = 0x16,
                      kSectorListOffset = 0x18, kSectorEntryBytes = 8;

// The data rate byte: 1 double density, 2 high, 3 extra-high; 0 says
// nothing, and the sectors' room on the track decides.
unsigned bitRateOf(uint8_t code, std::span<const TrackSector> sectors)
{
    switch (code) {
    case 1: return 250;
    case 2: return 500;
    case 3: return 1000;
    default: return bitRateForTrackBytes(shortestTrackBytes(sectors));
    }
}
// The recording mode byte: 1 FM; 2 MFM, and 0 says nothing, as MFM is
// what such images hold.
constexpr uint8_t kFmRecordingMode = 1;

// A gap3 of 0 names none; this is the one the DSK writer records.
constexpr unsigned kUsualGap3 = 0x4E;

// uPD765 status bits.
constexpr uint8_t kSt1MissingAddressMark = 0x01;
constexpr uint8_t kSt1DataError = 0x20;
constexpr uint8_t kSt2MissingDataMark = 0x01;
constexpr uint8_t kSt2DataErrorInData = 0x20;
constexpr uint8_t kSt2ControlMark = 0x40;

struct SectorInfo {
    uint8_t c, h, r, n, st1, st2;
    uint64_t storedBytes;
};

// One track side's entry, checked against the file.
struct TrackEntry {
    uint64_t offset = 0;
    uint64_t size = 0;  // 0: unformatted
    uint8_t gap3 = 0;
    uint8_t dataRate = 0;
    uint8_t recordingMode = 0;
    std::vector<SectorInfo> sectors;
    uint64_t dataOffset = 0;
};

class DskImageReader {
public:
    DskImageReader(SampleBytes image, const char* path) : bytes_(std::move(image)), image_(bytes_.span()), path_(path)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failEntry(std::size_t index, const std::string& text) const;
    bool checkHeader();
    bool checkEntry(std::size_t index, TrackEntry& entry) const;
    std::vector<TrackSector> trackSectors(const TrackEntry& entry) const;

    SampleBytes bytes_;  // kept by every side, which is made into flux when read
    std::span<const uint8_t> image_;
    const char* path_;
    bool extended_ = false;
    unsigned tracks_ = 0;
    unsigned sides_ = 0;
    std::vector<TrackEntry> entries_;  // track 0 side 0, track 0 side 1, ...
};

bool DskImageReader::fail(const std::string& text) const
{
    printError("DSK: " + text + path_);
    return false;
}

bool DskImageReader::failEntry(std::size_t index, const std::string& text) const
{
    return fail("track " + std::to_string(index / sides_) + " side " + std::to_string(index % sides_) + " " + text);
}

bool DskImageReader::checkHeader()
{
    // A file too short for its header may still say what it is not.
    const auto startsWith = [&](const char* signature) {
        return image_.size() >= kSignatureLength && std::memcmp(image_.data(), signature, kSignatureLength) == 0;
    };
    extended_ = startsWith(kExtendedSignature);
    if (!extended_ && !startsWith(kStandardSignature)) return fail("signature not found in file ");
    if (image_.size() < kHeaderBytes) return fail("header truncated in file ");
    tracks_ = image_[kTrackCountOffset];
    sides_ = image_[kSideCountOffset];
    if (tracks_ == 0 || sides_ == 0) return fail("no tracks in file ");
    if (sides_ > kSideCount) return fail("sides value " + std::to_string(sides_) + " is not valid in file ");
    const std::size_t count = std::size_t(tracks_) * sides_;
    if (extended_ && count > kMostTableEntries)
        return fail(std::to_string(tracks_) + " tracks of " + std::to_string(sides_) +
                    " side(s) are more than the header's table lists in file ");
    const uint64_t standardSize = readLe16(image_, kTrackSizeOffset);
    uint64_t offset = kHeaderBytes;
    for (std::size_t i = 0; i < count; ++i) {
        TrackEntry entry;
        entry.offset = offset;
        entry.size = extended_ ? image_[kSizeTableOffset + i] * kSizeUnit : standardSize;
        offset += entry.size;
        if (!checkEntry(i, entry)) return false;
        entries_.push_back(std::move(entry));
    }
    return true;
}

// Every count and offset of the entry against the file, before any of its
// bytes are used.
bool DskImageReader::checkEntry(std::size_t index, TrackEntry& entry) const
{
    if (entry.size == 0) return true;
    if (entry.offset + entry.size > image_.size()) return failEntry(index, "runs past the end of file ");
    const uint8_t* info = image_.data() + entry.offset;
    if (entry.size < kTrackInfoBytes || std::memcmp(info, kTrackSignature, kTrackSignatureLength) != 0)
        return failEntry(index, "lacks its Track-Info block in file ");
    const std::size_t count = info[kSectorCountOffset];
    // A list too long for the block pushes the data to the next 256 bytes.
    const uint64_t listEnd = kSectorListOffset + count * kSectorEntryBytes;
    entry.dataOffset = (listEnd + kTrackInfoBytes - 1) / kTrackInfoBytes * kTrackInfoBytes;
    if (entry.dataOffset > entry.size)
        return failEntry(index, "lists " + std::to_string(count) + " sectors, more than its entry holds in file ");
    entry.gap3 = info[kGap3Offset];
    entry.dataRate = info[kDataRateOffset];
    entry.recordingMode = info[kRecordingModeOffset];
    // A standard image stores every sector at the size the block names.
    const uint64_t standardBytes = uint64_t(128) << std::min<unsigned>(info[kSizeCodeOffset], kLargestSizeCode);
    uint64_t stored = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const uint8_t* e = info + kSectorListOffset + s * kSectorEntryBytes;
        const uint64_t bytes = extended_ ? readLe16(e + 6) : standardBytes;
        entry.sectors.push_back({e[0], e[1], e[2], e[3], e[4], e[5], bytes});
        stored += bytes;
    }
    if (entry.dataOffset + stored > entry.size)
        return failEntry(index, "holds more sector data than its entry in file ");
    return true;
}

std::vector<TrackSector> DskImageReader::trackSectors(const TrackEntry& entry) const
{
    std::vector<TrackSector> sectors;
    uint64_t at = entry.offset + entry.dataOffset;
    for (const SectorInfo& info : entry.sectors) {
        TrackSector sector;
        sector.cylinder = info.c;
        sector.head = info.h;
        sector.sector = info.r;
        sector.sizeCode = info.n;
        // DE alone is a CRC error in the ID; with DD, in the data.
        const bool dataError = (info.st2 & kSt2DataErrorInData) != 0;
        sector.idCrcOk = (info.st1 & kSt1DataError) == 0 || dataError;
        sector.dataCrcOk = !dataError;
        sector.deleted = (info.st2 & kSt2ControlMark) != 0;
        const bool noData = (info.st1 & kSt1MissingAddressMark) != 0 || (info.st2 & kSt2MissingDataMark) != 0;
        const std::span<const uint8_t> stored = image_.subspan(at, info.storedBytes);
        at += info.storedBytes;
        if (noData || stored.empty()) {
            sectors.push_back(sector);
            continue;
        }
        // A weak sector is stored as several reads of its size one after
        // another; any other length is one read.
        const uint64_t size = isSectorSizeCode(info.n) ? uint64_t(128) << info.n : stored.size();
        const uint64_t copies = stored.size() % size == 0 ? stored.size() / size : 1;
        const uint64_t copyBytes = stored.size() / copies;
        for (uint64_t k = 0; k < copies; ++k) sector.copies.push_back(stored.subspan(k * copyBytes, copyBytes));
        sectors.push_back(std::move(sector));
    }
    return sectors;
}

bool DskImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TrackEntry& entry = entries_[i];
        // An unformatted side is one with no sector.
        // The sectors' copies lie in the image's bytes, which the side keeps.
        const std::vector<TrackSector> sectors = trackSectors(entry);
        const TrackEncoding encoding =
            entry.recordingMode == kFmRecordingMode ? TrackEncoding::IbmFm : TrackEncoding::IbmMfm;
        const TrackFormat format{entry.gap3 != 0 ? entry.gap3 : kUsualGap3, bitRateOf(entry.dataRate, sectors), 300,
                                 encoding};
        fileTracks.cellSides[TrackTable::index(int(i / sides_), int(i % sides_))] =
            cellSide([sectors, format, image = bytes_] { return formattedTrackFlux(sectors, format); });
    }
    return true;
}

}  // namespace

bool parseDskImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    return DskImageReader(std::move(image), path).read(fileTracks);
}

bool DSK_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kExtendedSignature, kSignatureSize) == 0 ||
           std::memcmp(firstBytes.data(), kStandardSignature, kSignatureSize) == 0;
}

bool DSK_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseDskImage(image->shared(), path, fileTracks);
}
