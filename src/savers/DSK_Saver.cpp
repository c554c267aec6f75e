#include "savers/DSK_Saver.h"

#include <algorithm>
#include <cstring>

#include "core/Messages.h"
#include "savers/ImageFile.h"
#include "savers/SideRuns.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr char kDiskSignature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char kTrackSignature[] = "Track-Info\r\n";
constexpr char kCreator[] = "spinrip";

// Disk information block.
constexpr std::size_t kHeaderBytes = 256;
constexpr std::size_t kCreatorOffset = 0x22;
constexpr std::size_t kCreatorBytes = 14;
constexpr std::size_t kTrackCountOffset = 0x30;
constexpr std::size_t kSideCountOffset = 0x31;
constexpr std::size_t kTrackSizeTableOffset = 0x34;
// The size table fills the rest of the block: one byte per track side.
constexpr std::size_t kMostTrackSides = kHeaderBytes - kTrackSizeTableOffset;

// Track information block.
constexpr std::size_t kTrackInfoBytes = 256;
constexpr std::size_t kTrackNumberOffset = 0x10;
constexpr std::size_t kTrackSideOffset = 0x11;
constexpr std::size_t kDataRateOffset = 0x12;
constexpr std::size_t kRecordingModeOffset = 0x13;
constexpr std::size_t kSizeCodeOffset = 0x14;
constexpr std::size_t kSectorCountOffset = 0x15;
constexpr std::size_t kGap3Offset = 0x16;
constexpr std::size_t kFillerOffset = 0x17;
constexpr std::size_t kSectorListOffset = 0x18;
constexpr std::size_t kSectorEntryBytes = 8;
constexpr std::size_t kMostSectors = (kTrackInfoBytes - kSectorListOffset) / kSectorEntryBytes;
constexpr uint8_t kGap3 = 0x4E;

constexpr SideLineText kAbsentEmpty{"absent, written empty.", "absent, written empty."};

// A track's size is stored in units of 256 bytes in one byte.
constexpr std::size_t kSizeUnit = 256;
constexpr std::size_t kMostTrackBytes = 255 * kSizeUnit;

// uPD765 status bits.
constexpr uint8_t kSt1MissingAddressMark = 0x01;
constexpr uint8_t kSt1DataError = 0x20;
constexpr uint8_t kSt2MissingDataMark = 0x01;
constexpr uint8_t kSt2DataErrorInData = 0x20;
constexpr uint8_t kSt2ControlMark = 0x40;

// The data rate field: 1 for single and double density (250 or 300
// kbit/s), 2 for high density (500), 3 for extra-high (1000).
uint8_t dataRateCode(unsigned bitRate)
{
    if (bitRate >= 750) return 3;
    if (bitRate >= 400) return 2;
    return 1;
}

// The recording mode field: 1 FM, 2 MFM.
uint8_t recordingModeCode(TrackEncoding encoding) { return encoding == TrackEncoding::IbmFm ? 1 : 2; }

std::size_t roundedUp(std::size_t bytes) { return (bytes + kSizeUnit - 1) / kSizeUnit * kSizeUnit; }

// The bytes a sector stores: its data as read, nothing when no data field
// follows its ID.
std::vector<uint8_t> storedData(const FoundSector& sector) { return sector.hasData ? sector.data : std::vector<uint8_t>(); }

// The track's entry: its information block and the sectors' data; empty for
// a side that holds no sector.
std::vector<uint8_t> trackEntry(const SideSectors& side)
{
    if (side.sectors.empty()) return {};
    std::vector<uint8_t> entry(kTrackInfoBytes, 0);
    std::memcpy(entry.data(), kTrackSignature, sizeof kTrackSignature - 1);
    entry[kTrackNumberOffset] = side.track;
    entry[kTrackSideOffset] = side.side;
    entry[kDataRateOffset] = dataRateCode(side.bitRate);
    entry[kRecordingModeOffset] = recordingModeCode(mainEncoding(side));
    entry[kSizeCodeOffset] = side.sectors.front().sizeCode;
    entry[kSectorCountOffset] = uint8_t(side.sectors.size());
    entry[kGap3Offset] = kGap3;
    entry[kFillerOffset] = kSectorFillByte;
    for (std::size_t i = 0; i < side.sectors.size(); ++i) {
        const FoundSector& sector = side.sectors[i];
        const std::vector<uint8_t> data = storedData(sector);
        const SectorStatus status = controllerStatus(sector);
        uint8_t* info = entry.data() + kSectorListOffset + i * kSectorEntryBytes;
        info[0] = sector.cylinder;
        info[1] = sector.head;
        info[2] = sector.sector;
        info[3] = sector.sizeCode;
        info[4] = status.st1;
        info[5] = status.st2;
        info[6] = uint8_t(data.size());
        info[7] = uint8_t(data.size() >> 8);
        entry.insert(entry.end(), data.begin(), data.end());
    }
    entry.resize(roundedUp(entry.size()), 0);
    return entry;
}

}  // namespace

SectorStatus controllerStatus(const FoundSector& sector)
{
    SectorStatus status;
    if (!sector.idCrcOk) {
        status.st1 = kSt1DataError;
        return status;
    }
    if (!sector.hasData) {
        status.st1 = kSt1MissingAddressMark;
        status.st2 = kSt2MissingDataMark;
        return status;
    }
    if (!sector.dataCrcOk) {
        status.st1 = kSt1DataError;
        status.st2 = kSt2DataErrorInData;
    }
    if (sector.deleted) status.st2 |= kSt2ControlMark;
    return status;
}

void DSK_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    SectorImageSaver::addSide(track, side, decoded);
    // A weak sector is stored as all its reads one after the other, which
    // emulators take for copies to hand out in turn.
    for (FoundSector& sector : sides_.back().sectors) {
        if (!sector.hasData || sector.dataCrcOk) continue;
        for (const WeakSector& weak : decoded.weakSectors) {
            if (weak.cylinder != sector.cylinder || weak.head != sector.head || weak.sector != sector.sector ||
                weak.sizeCode != sector.sizeCode)
                continue;
            sector.data.clear();
            for (const std::vector<uint8_t>& copy : weak.copies) sector.data.insert(sector.data.end(), copy.begin(), copy.end());
        }
    }
}

std::optional<DiskShape> DSK_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    const std::optional<DiskShape> shape = SectorImageSaver::begin(options, table);
    if (!shape) return std::nullopt;
    // Refused before anything is decoded: the header's size table has one
    // byte per track side, and writing past it would overwrite the first
    // track's entry.
    const unsigned sides = shape->doubleSided ? 2 : 1;
    const unsigned trackSides = (shape->lastTrack + 1u) * sides;
    if (trackSides > kMostTrackSides) {
        printError("DSK: The disk spans " + number(shape->lastTrack + 1u) + " tracks of " + number(sides) +
                   " side(s), more than the " + number(unsigned(kMostTrackSides)) +
                   " track entries a DSK lists; save as .udi instead.");
        return std::nullopt;
    }
    return shape;
}

std::optional<std::string> DSK_Saver::finish(const std::string& outputFile)
{
    const unsigned sides = shape_.doubleSided ? 2 : 1;
    std::vector<uint8_t> image(kHeaderBytes, 0);
    std::memcpy(image.data(), kDiskSignature, sizeof kDiskSignature - 1);
    std::memcpy(image.data() + kCreatorOffset, kCreator, std::min(sizeof kCreator - 1, kCreatorBytes));
    image[kTrackCountOffset] = uint8_t(shape_.lastTrack + 1u);
    image[kSideCountOffset] = uint8_t(sides);
    std::vector<SideNote> notes;
    for (const SideSectors& side : sides_) notes.push_back({side.track, side.side, side.absent ? &kAbsentEmpty : nullptr});
    const std::vector<std::string> sideLines = sideRunLines("DSK", notes);
    for (std::size_t i = 0; i < sides_.size() && i < kMostTrackSides; ++i) {
        const SideSectors& side = sides_[i];
        const std::string trackSide = "Track " + number(side.track) + " side " + number(side.side);
        if (side.sectors.size() > kMostSectors) {
            printError("DSK: " + trackSide + " holds " + number(unsigned(side.sectors.size())) +
                       " sectors, more than a track entry lists; save as .udi instead.");
            return std::nullopt;
        }
        if (!sideLines[i].empty()) printError(sideLines[i]);
        const std::vector<uint8_t> entry = trackEntry(side);
        if (entry.size() > kMostTrackBytes) {
            printError("DSK: " + trackSide + " holds " + number(unsigned(entry.size())) +
                       " bytes of sectors, more than a track entry can hold; save as .udi instead.");
            return std::nullopt;
        }
        image[kTrackSizeTableOffset + i] = uint8_t(entry.size() / kSizeUnit);
        image.insert(image.end(), entry.begin(), entry.end());
    }
    sides_.clear();
    if (!writeImageFile("DSK", outputFile, image)) return std::nullopt;
    return "DSK: Image saved, " + number(shape_.lastTrack + 1u) + " track(s), " + number(sides) + " side(s).";
}
