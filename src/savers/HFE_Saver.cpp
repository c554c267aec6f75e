#include "savers/HFE_Saver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/HfeFormat.h"
#include "core/Messages.h"
#include "decoder/AmigaSectors.h"
#include "savers/DataRate.h"
#include "savers/SectorImage.h"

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

constexpr uint8_t reversedBits(uint8_t byte)
{
    byte = uint8_t((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
    byte = uint8_t((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
    return uint8_t((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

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
    for (std::size_t cell = 1; cell < 8 * cells.size(); ++cell)
        if ((cells[cell / 8] << (cell % 8)) & 0x80) return cell;
    return 0;
}

// The cells moved `shift` cells earlier round the loop (a whole number of
// bytes of cells).
std::vector<uint8_t> rotatedCells(const std::vector<uint8_t>& cells, std::size_t shift)
{
    const std::size_t size = cells.size(), bytes = shift / 8;
    const unsigned bits = unsigned(shift % 8);
    std::vector<uint8_t> rotated(size);
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t high = cells[(i + bytes) % size], low = cells[(i + bytes + 1) % size];
        rotated[i] = bits == 0 ? high : uint8_t(high << bits | low >> (8 - bits));
    }
    return rotated;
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
        if (side.absent || side.cells.empty()) continue;
        const double seconds = double(side.cells.size()) * 8 / (2000.0 * side.rate);
        const double rpm = 60 / seconds;
        unsigned nearest = 300;
        for (unsigned speed : {150u, 300u, 360u})
            if (std::fabs(rpm - speed) < std::fabs(rpm - nearest)) nearest = speed;
        return nearest;
    }
    return 300;
}

uint8_t rateByte(unsigned rate) { return uint8_t(std::clamp(std::lround(kHfeRateClock / (2000.0 * rate)), 1L, 255L)); }

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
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
    const SideSettings settings = sideSettings(options);
    if (!settings.bestRevolution && settings.revolution == 0) {
        printError("HFE: Cannot use all revolutions for this format.");
        return std::nullopt;
    }
    if (table.empty()) {
        printError("HFE: No track loaded.");
        return std::nullopt;
    }
    shape_ = loadedShape(table);
    lastLoaded_ = shape_.lastTrack;
    shape_.lastTrack = uint8_t(std::min<unsigned>(shape_.lastTrack, kMostTracks - 1));
    quiet_ = options.quiet;
    sides_.clear();
    ibmSectors_ = amigaSectors_ = false;
    return shape_;
}

void HFE_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    Side kept{track, side, false, dataRateOfWindow(decoded.bitWindow), {}, {}};
    // A merge mends the bytes, not the cells: the side is then written as
    // its bytes, so that the image holds the sectors the merge recovered.
    const bool encoded = !decoded.mends.empty() || !decoded.restoredSyncs.empty();
    // The conversion puts each transition where the interval after it
    // starts, so a revolution's cells begin with the transition before its
    // index. Moved to the end, where it belongs, the cells begin at the
    // first transition after the index, and an image read back and written
    // again comes out as it went in.
    const std::size_t shift = encoded ? 0 : firstRunEnd(decoded.cells);
    kept.cells = encoded ? mfmCells(decoded.track) : rotatedCells(decoded.cells, shift);
    if (version_ == HfeVersion::Third && !kept.cells.empty())
        kept.randomBytes = weakBytes(decoded, encoded, shift, kept.cells.size());

    const bool ibm = std::any_of(decoded.track.fields.begin(), decoded.track.fields.end(),
                                 [](const SectorField& f) { return f.mark == kIdMark && f.crcOk; });
    ibmSectors_ = ibmSectors_ || ibm;
    if (!ibm && !amigaSectors_) amigaSectors_ = holdsAmigaSectors(kept.cells);
    sides_.push_back(std::move(kept));
}

void HFE_Saver::addAbsentSide(uint8_t track, uint8_t side)
{
    printNote("HFE: " + trackSide(track, side) + " absent, written empty.", quiet_);
    sides_.push_back({track, side, true, 0, {}, {}});
}

namespace {

// One side's bytes as the file holds them: each byte's cells with the first
// in bit 0; in the third version, after the index and the rate, with random
// cells where they were asked for and wherever the cells would read as an
// opcode (four transitions in four cells: noise, not a recording).
std::vector<uint8_t> sideBytes(const HFE_Saver::Side& side, HfeVersion version, uint8_t rate, std::size_t length)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    if (version == HfeVersion::Third) bytes = {kHfeSetIndex, kHfeSetBitRate, rate};
    auto random = side.randomBytes.begin();
    for (std::size_t i = 0; i < side.cells.size(); ++i) {
        while (random != side.randomBytes.end() && random->second <= i) ++random;
        const uint8_t cells = reversedBits(side.cells[i]);
        const bool weak = random != side.randomBytes.end() && random->first <= i;
        bytes.push_back(version == HfeVersion::Third && (weak || isHfeOpcode(cells)) ? kHfeRandom : cells);
    }
    // A side without a transition stays without one.
    bytes.resize(length, side.absent || side.cells.empty() ? 0 : kPaddingCells);
    return bytes;
}

}  // namespace

std::optional<std::string> HFE_Saver::finish(const std::string& outputFile)
{
    const unsigned rate = diskRate(sides_);
    const std::size_t startBytes = version_ == HfeVersion::Third ? kTrackStartBytes : 0;
    const unsigned tracks = shape_.lastTrack + 1u;
    const unsigned sideCount = shape_.doubleSided ? 2 : 1;
    const std::size_t listBlocks = (kHfeTrackEntrySize * tracks + kHfeBlockSize - 1) / kHfeBlockSize;

    std::vector<uint8_t> image(kHfeBlockSize * (1 + listBlocks), 0xFF);
    std::memcpy(image.data(), version_ == HfeVersion::Third ? kHfeThirdSignature : kHfeSignature, kHfeSignatureLength);
    image[HfeHeaderField::kRevision] = kHfeRevision;
    image[HfeHeaderField::kTracks] = uint8_t(tracks);
    image[HfeHeaderField::kSides] = uint8_t(sideCount);
    image[HfeHeaderField::kEncoding] = amigaSectors_ && !ibmSectors_ ? kHfeAmigaMfm : kHfeIbmMfm;
    putLe16(image, HfeHeaderField::kBitRate, rate);
    putLe16(image, HfeHeaderField::kRotation, rotationSpeed(sides_));
    const bool high = rate >= 400, extra = rate >= 750;
    image[HfeHeaderField::kInterfaceMode] = amigaSectors_ && !ibmSectors_ ? (high ? kHfeAmigaHd : kHfeAmigaDd)
                                            : extra                       ? kHfePcEd
                                            : high                        ? kHfePcHd
                                                                          : kHfeShugartDd;
    image[HfeHeaderField::kUnused] = 0;
    putLe16(image, HfeHeaderField::kTrackList, 1);

    std::size_t next = 0;
    for (unsigned track = 0; track < tracks; ++track) {
        const Side* sides[2] = {nullptr, nullptr};
        for (; next < sides_.size() && sides_[next].track == track; ++next) sides[sides_[next].side] = &sides_[next];
        // Both sides share the track's length and, in the third version,
        // its rate: the first side read sets them.
        std::size_t length = 0;
        unsigned trackRate = 0;
        for (const Side* side : sides) {
            if (side == nullptr || side->absent) continue;
            length = std::max(length, side->cells.size());
            if (trackRate == 0) trackRate = side->rate;
        }
        if (trackRate == 0) trackRate = rate;
        if (length == 0) length = kAbsentBytesPerKbit * trackRate;
        const unsigned written = version_ == HfeVersion::Third ? trackRate : rate;
        for (const Side* side : sides) {
            if (side != nullptr && !side->absent && side->rate != written)
                printNote("HFE: " + trackSide(track, side->side) + " was read at " + number(side->rate) +
                              " kbit/s, written at " + number(written) + ".",
                          quiet_);
        }
        length = std::min(length + startBytes, kMostSideBytes);

        const std::size_t start = image.size();
        putLe16(image, kHfeBlockSize + kHfeTrackEntrySize * track + kHfeTrackDataOffset,
                unsigned(start / kHfeBlockSize));
        putLe16(image, kHfeBlockSize + kHfeTrackEntrySize * track + kHfeTrackLengthOffset, unsigned(2 * length));
        const std::size_t blocks = (length + kHfeSidePiece - 1) / kHfeSidePiece;
        image.resize(start + kHfeSidePiece * 2 * blocks, 0);
        for (unsigned s = 0; s < 2; ++s) {
            const Side absent{uint8_t(track), uint8_t(s), true, trackRate, {}, {}};
            const Side& side = sides[s] != nullptr ? *sides[s] : absent;
            const std::vector<uint8_t> bytes = sideBytes(side, version_, rateByte(trackRate), length);
            for (std::size_t i = 0; i < length; ++i) image[start + hfeSideByteOffset(i, s)] = bytes[i];
        }
    }
    sides_.clear();
    // Tracks run to 255, so only the last can be past the header's count.
    if (lastLoaded_ > shape_.lastTrack)
        printError("HFE: Track " + number(lastLoaded_) + " left out, the image holds " + number(kMostTracks) + ".");
    if (!writeSectorImage("HFE", outputFile, image)) return std::nullopt;
    return std::string(version_ == HfeVersion::Third ? "HFE: Version 3 image saved, " : "HFE: Image saved, ") +
           number(tracks) + " track(s), " + number(sideCount) + " side(s), " + number(rate) + " kbit/s.";
}
