#include "savers/HFE_Saver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "core/HfeFormat.h"
#include "core/HugePages.h"
#include "core/Messages.h"
#include "core/WholeFile.h"
#include "decoder/AmigaSectors.h"
#include "savers/DataRate.h"
#include "savers/ImageFile.h"
#include "savers/SideRuns.h"
#include "savers/WriterChecks.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// The track length field holds both sides' bytes in 16 bits.
constexpr std::size_t kMostSideBytes = 0xFFFF / 2;
// The third version starts every side with the index and the bit rate.
constexpr std::size_t kTrackStartBytes = 3;
// The number of tracks is one byte.
constexpr unsigned kMostTracks = 255;

// A side the dumps lack, when its cylinder has no other side to measure,
// lasts a revolution at 300 rpm: its rate times 50 bytes of cells.
constexpr std::size_t kAbsentBytesPerKbit = 50;

// Padding after the shorter side of a cylinder: a transition every four
// cells (first cell in bit 0), which follows any cell and any gap.
constexpr uint8_t kPaddingCells = 0x22;

// Each byte's bits in the other order: the conversion's first cell is bit
// 7, the image's bit 0.
constexpr std::array<uint8_t, 256> kReversedBits = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((byte >> bit) & 1) table[byte] |= uint8_t(0x80 >> bit);
    return table;
}();

// The cells a disk controller writes for the bytes: MFM, each data bit
// after a clock cell that is 1 only between two 0 bits; a byte framed at a
// sync pattern is written as that pattern, whose missing clock makes it one.
std::vector<uint8_t> mfmCells(const DecodedTrack& track)
{
    std::vector<uint8_t> cells;
    cells.reserve(2 * track.bytes.size());
    auto sync = track.syncPositions.begin();
    bool lastData = false;
    for (std::size_t i = 0; i < track.bytes.size(); ++i) {
        const uint8_t byte = track.bytes[i];
        uint16_t word = 0;
        if (sync != track.syncPositions.end() && *sync == uint16_t(i)) {
            ++sync;
            word = byte == kIndexSyncByte ? 0x5224 : 0x4489;
        } else {
            for (int bit = 7; bit >= 0; --bit) {
                const bool data = (byte >> bit) & 1;
                word = uint16_t(word << 2 | (!lastData && !data) << 1 | data);
                lastData = data;
            }
        }
        lastData = word & 1;
        cells.push_back(uint8_t(word >> 8));
        cells.push_back(uint8_t(word));
    }
    return cells;
}

// The Amiga's sectors, found in the cells of a side that holds no IBM one.
bool holdsAmigaSectors(const std::vector<uint8_t>& cells)
{
    CellStream stream;
    stream.cells = cells;
    stream.cells.push_back(0);
    stream.revolutionCells = {uint32_t(8 * cells.size())};
    const std::vector<AmigaSector> sectors = decodeAmigaSectors(stream, 1);
    return std::any_of(sectors.begin(), sectors.end(), [](const AmigaSector& s) { return s.headerOk(); });
}

// The cell after the first run of the cells, where the transition that
// ends it lies; 0 when there is none.
std::size_t firstRunEnd(const std::vector<uint8_t>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const uint8_t after = i == 0 ? uint8_t(cells[0] & 0x7F) : cells[i];
        if (after != 0) return 8 * i + std::size_t(std::countl_zero(after));
    }
    return 0;
}

// The cells as the image holds them, each byte's first cell in bit 0,
// moved `shift` cells earlier round the loop (a whole number of bytes of
// cells), into bytes.
void imageOrder(const std::vector<uint8_t>& cells, std::size_t shift, uint8_t* bytes)
{
    const std::size_t size = cells.size();
    const unsigned bits = unsigned(shift % 8);
    const auto at = [&](std::size_t j) { return cells[j < size ? j : j - size]; };
    for (std::size_t i = 0, j = shift / 8; i < size; j = j + 1 == size ? 0 : j + 1) {
        // Eight bytes at a time where the loop does not come round within
        // them: the cells of a word, first in bit 63, moved by the bits,
        // then each byte's bits reversed in place.
        if (i + 8 <= size && j + 8 < size) {
            uint64_t word;
            std::memcpy(&word, &cells[j], 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            if (bits != 0) word = word << bits | cells[j + 8] >> (8 - bits);
            word = (word >> 1 & 0x5555555555555555ULL) | (word & 0x5555555555555555ULL) << 1;
            word = (word >> 2 & 0x3333333333333333ULL) | (word & 0x3333333333333333ULL) << 2;
            word = (word >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (word & 0x0F0F0F0F0F0F0F0FULL) << 4;
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            std::memcpy(&bytes[i], &word, 8);
            i += 8;
            j += 7;
            continue;
        }
        bytes[i++] = kReversedBits[bits == 0 ? at(j) : uint8_t(at(j) << bits | at(j + 1) >> (8 - bits))];
    }
}

// The bytes of cells that hold the data of the side's weak sectors: a
// weak sector's data field, read in the written revolution, lies 16 cells
// (its mark) after the field's first cell, or at its byte offset when the
// cells were encoded from the bytes; `shift` cells earlier when the cells
// were moved so.
std::vector<std::pair<std::size_t, std::size_t>> weakBytes(const DecodedSide& decoded, bool encoded,
                                                           std::size_t shift, std::size_t cellBytes)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const uint64_t cells = 8 * uint64_t(cellBytes);
    for (const WeakSector& weak : decoded.weakSectors) {
        for (const SectorField& field : decoded.track.fields) {
            if (!isDataMark(field.mark) || field.crcOk || field.cylinder != weak.cylinder ||
                field.head != weak.head || field.sector != weak.sector || field.sizeCode != weak.sizeCode)
                continue;
            const uint64_t read = encoded ? uint64_t(field.byteOffset) * 16 : uint64_t(field.bitPosition) + 16;
            const uint64_t firstCell = (read + cells - shift) % cells;
            const uint64_t endCell = std::min(firstCell + 16 * uint64_t(field.data.size()), cells);
            const std::size_t first = std::size_t((firstCell + 7) / 8), end = std::size_t(endCell / 8);
            if (first < end) ranges.push_back({first, end});
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// The most frequent rate of the sides read, the lowest of equals.
unsigned diskRate(const std::vector<HFE_Saver::Side>& sides)
{
    std::map<unsigned, unsigned> counts;
    for (const HFE_Saver::Side& side : sides)
        if (!side.absent) ++counts[side.rate];
    unsigned best = 250, most = 0;
    for (const auto& [rate, count] : counts)
        if (count > most) best = rate, most = count;
    return best;
}

// The rotation speed the first side read was captured at: its cells last
// a revolution.
unsigned rotationSpeed(const std::vector<HFE_Saver::Side>& sides)
{
    for (const HFE_Saver::Side& side : sides) {
        if (side.absent || side.size == 0) continue;
        const double seconds = double(side.size) * 8 / (2000.0 * side.rate);
        const double rpm = 60 / seconds;
        unsigned nearest = 300;
        for (unsigned speed : {150u, 300u, 360u})
            if (std::fabs(rpm - speed) < std::fabs(rpm - nearest)) nearest = speed;
        return nearest;
    }
    return 300;
}

uint8_t rateByte(unsigned rate) { return uint8_t(std::clamp(std::lround(kHfeRateClock / (2000.0 * rate)), 1L, 255L)); }

void putLe16(uint8_t* at, unsigned value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

}  // namespace

uint64_t HFE_Saver::maxTrackBytes() const
{
    // A revolution framed to this many bytes has at most twice as many
    // bytes of cells, which a side holds beside the third version's opcodes.
    return (kMostSideBytes - kTrackStartBytes - 1) / 2;
}

std::optional<DiskShape> HFE_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!oneRevolutionEach("HFE", options) || !anyTrackLoaded("HFE", table)) return std::nullopt;
    shape_ = loadedShape(table);
    lastLoaded_ = shape_.lastTrack;
    shape_.lastTrack = uint8_t(std::min<unsigned>(shape_.lastTrack, kMostTracks - 1));
    quiet_ = options.quiet;
    absentLines_ = absentSideLines("HFE", table, shape_);
    sides_.clear();
    store_ = {};
    ibmSectors_ = amigaSectors_ = false;
    return shape_;
}

void HFE_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    Side kept{track, side, false, dataRateOfWindow(decoded.bitWindow), 0, 0};
    // A merge mends the bytes, not the cells: the side is then written as
    // its bytes, so that the image holds the sectors the merge recovered.
    const bool encoded = !decoded.mends.empty() || !decoded.restoredSyncs.empty();
    // The conversion puts each transition where the interval after it
    // starts, so a revolution's cells begin with the transition before its
    // index. Moved to the end, where it belongs, the cells begin at the
    // first transition after the index, and an image read back and written
    // again comes out as it went in.
    const std::size_t shift = encoded ? 0 : firstRunEnd(decoded.cells);
    const std::vector<uint8_t> encodedCells = encoded ? mfmCells(decoded.track) : std::vector<uint8_t>();
    const std::vector<uint8_t>& cells = encoded ? encodedCells : decoded.cells;
    // All sides' bytes share one buffer, sized after the first side for as
    // many more, so that the disk's cells take fresh memory once.
    if (store_.capacity() == 0) store_.reserve((cells.size() + kHfeSidePiece) * (shape_.lastTrack + 1u) * 2);
    kept.offset = store_.size();
    kept.size = cells.size();
    store_.resize(kept.offset + kept.size);
    uint8_t* const bytes = store_.data() + kept.offset;
    imageOrder(cells, shift, bytes);
    // The third version plays weak sectors as random cells, and cells that
    // would read as an opcode (four transitions in four cells: noise, not
    // a recording) as well.
    if (version_ == HfeVersion::Third) {
        for (std::size_t i = 0; i < kept.size; ++i)
            if (isHfeOpcode(bytes[i])) bytes[i] = kHfeRandom;
        if (kept.size != 0)
            for (const auto& [first, end] : weakBytes(decoded, encoded, shift, kept.size))
                std::fill(bytes + first, bytes + end, kHfeRandom);
    }

    const bool ibm = std::any_of(decoded.track.fields.begin(), decoded.track.fields.end(),
                                 [](const SectorField& f) { return f.mark == kIdMark && f.crcOk; });
    ibmSectors_ = ibmSectors_ || ibm;
    if (!ibm && !amigaSectors_) amigaSectors_ = holdsAmigaSectors(decoded.cells);
    sides_.push_back(std::move(kept));
}

void HFE_Saver::addAbsentSide(uint8_t track, uint8_t side)
{
    const std::string& line = absentLines_[std::size_t(track) * (shape_.doubleSided ? 2 : 1) + side];
    if (!line.empty()) printNote(line, quiet_);
    sides_.push_back({track, side, true, 0, 0, 0});
}

std::optional<std::string> HFE_Saver::finish(const std::string& outputFile)
{
    const unsigned rate = diskRate(sides_);
    const std::size_t startBytes = version_ == HfeVersion::Third ? kTrackStartBytes : 0;
    const unsigned tracks = shape_.lastTrack + 1u;
    const unsigned sideCount = shape_.doubleSided ? 2 : 1;
    const std::size_t listBlocks = (kHfeTrackEntrySize * tracks + kHfeBlockSize - 1) / kHfeBlockSize;

    // Both sides of a cylinder share its length and, in the third version,
    // its rate: the first side read sets them.
    struct Cylinder {
        const Side* sides[2] = {nullptr, nullptr};
        std::size_t length = 0;
        unsigned rate = 0;
    };
    std::vector<Cylinder> cylinders(tracks);
    for (Side& side : sides_) {
        Cylinder& cylinder = cylinders[side.track];
        cylinder.sides[side.side] = &side;
        if (side.absent) continue;
        cylinder.length = std::max(cylinder.length, side.size);
        if (cylinder.rate == 0) cylinder.rate = side.rate;
    }
    std::size_t imageSize = kHfeBlockSize * (1 + listBlocks);
    for (Cylinder& cylinder : cylinders) {
        if (cylinder.rate == 0) cylinder.rate = rate;
        if (cylinder.length == 0) cylinder.length = kAbsentBytesPerKbit * cylinder.rate;
        cylinder.length = std::min(cylinder.length + startBytes, kMostSideBytes);
        imageSize += 2 * kHfeSidePiece * ((cylinder.length + kHfeSidePiece - 1) / kHfeSidePiece);
    }

    ImageBytes image;
    image.reserve(imageSize);
    image.assign(kHfeBlockSize * (1 + listBlocks), 0xFF);
    std::memcpy(image.data(), version_ == HfeVersion::Third ? kHfeThirdSignature : kHfeSignature, kHfeSignatureLength);
    image[HfeHeaderField::kRevision] = kHfeRevision;
    image[HfeHeaderField::kTracks] = uint8_t(tracks);
    image[HfeHeaderField::kSides] = uint8_t(sideCount);
    image[HfeHeaderField::kEncoding] = amigaSectors_ && !ibmSectors_ ? kHfeAmigaMfm : kHfeIbmMfm;
    putLe16(&image[HfeHeaderField::kBitRate], rate);
    putLe16(&image[HfeHeaderField::kRotation], rotationSpeed(sides_));
    const bool high = rate >= 400, extra = rate >= 750;
    image[HfeHeaderField::kInterfaceMode] = amigaSectors_ && !ibmSectors_ ? (high ? kHfeAmigaHd : kHfeAmigaDd)
                                            : extra                       ? kHfePcEd
                                            : high                        ? kHfePcHd
                                                                          : kHfeShugartDd;
    image[HfeHeaderField::kUnused] = 0;
    putLe16(&image[HfeHeaderField::kTrackList], 1);

    std::vector<uint8_t> line;  // one side's bytes as the track holds them
    for (unsigned track = 0; track < tracks; ++track) {
        const Cylinder& cylinder = cylinders[track];
        const unsigned written = version_ == HfeVersion::Third ? cylinder.rate : rate;
        for (const Side* side : cylinder.sides) {
            if (side != nullptr && !side->absent && side->rate != written)
                printNote("HFE: " + trackSide(track, side->side) + " was read at " + number(side->rate) +
                              " kbit/s, written at " + number(written) + ".",
                          quiet_);
        }
        const std::size_t length = cylinder.length, start = image.size();
        uint8_t* entry = &image[kHfeBlockSize + kHfeTrackEntrySize * track];
        putLe16(entry + kHfeTrackDataOffset, unsigned(start / kHfeBlockSize));
        putLe16(entry + kHfeTrackLengthOffset, unsigned(2 * length));
        image.resize(start + 2 * kHfeSidePiece * ((length + kHfeSidePiece - 1) / kHfeSidePiece), 0);
        for (unsigned s = 0; s < 2; ++s) {
            const Side* side = cylinder.sides[s];
            line.clear();
            if (version_ == HfeVersion::Third) line = {kHfeSetIndex, kHfeSetBitRate, rateByte(cylinder.rate)};
            // A side without a transition stays without one.
            const bool empty = side == nullptr || side->absent || side->size == 0;
            if (!empty) line.insert(line.end(), store_.begin() + std::ptrdiff_t(side->offset),
                                    store_.begin() + std::ptrdiff_t(side->offset + side->size));
            line.resize(length, empty ? 0 : kPaddingCells);
            for (std::size_t piece = 0; piece < length; piece += kHfeSidePiece)
                std::memcpy(&image[start + hfeSideByteOffset(piece, s)], &line[piece],
                            std::min(kHfeSidePiece, length - piece));
        }
    }
    sides_.clear();
    store_ = {};
    // Tracks run to 255, so only the last can be past the header's count.
    if (lastLoaded_ > shape_.lastTrack)
        printError("HFE: Track " + number(lastLoaded_) + " left out, the image holds " + number(kMostTracks) + ".");
    if (!writeImageFile("HFE", outputFile, image)) return std::nullopt;
    return std::string(version_ == HfeVersion::Third ? "HFE: Version 3 image saved, " : "HFE: Image saved, ") +
           number(tracks) + " track(s), " + number(sideCount) + " side(s), " + number(rate) + " kbit/s.";
}
