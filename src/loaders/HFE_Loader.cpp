#include "loaders/HFE_Loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/HfeFormat.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/BitCellFlux.h"
#include "loaders/FileContent.h"

namespace {

// The image header, at the start of the first block. The encoding, rotation
// speed, interface mode and the rest say nothing the cells do not.
struct ImageHeader {
    bool third;  // the version whose tracks hold opcodes
    unsigned revision, tracks, sides, bitRate;
    unsigned trackList;  // in blocks

    static ImageHeader read(const uint8_t* bytes)
    {
        return {std::memcmp(bytes, kHfeThirdSignature, kHfeSignatureLength) == 0,
                bytes[HfeHeaderField::kRevision],
                bytes[HfeHeaderField::kTracks],
                bytes[HfeHeaderField::kSides],
                readLe16(bytes + HfeHeaderField::kBitRate),
                readLe16(bytes + HfeHeaderField::kTrackList)};
    }
};

struct TrackEntry {
    unsigned offset;  // in blocks
    unsigned length;  // bytes of both sides together

    static TrackEntry read(const uint8_t* bytes)
    {
        return {readLe16(bytes + kHfeTrackDataOffset), readLe16(bytes + kHfeTrackLengthOffset)};
    }
};

// A side that holds random cells becomes this many revolutions, each with
// cells of its own, so that what they hold reads differently every time,
// as it does on the disk; a side without any is the same every revolution,
// and one is enough.
constexpr unsigned kRandomRevolutions = 3;
constexpr uint64_t kLongestInterval = 255;

// Random cells that repeat from one run to the next: the revolution and
// the side choose where the sequence starts.
class CellNoise {
public:
    explicit CellNoise(uint64_t seed) : state_(seed) {}

    uint8_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return uint8_t(z ^ (z >> 31));
    }

private:
    uint64_t state_;
};

// One turn of a side of the third version, its opcodes carried out: the
// time of every transition from the start of its data, in ticks of the
// side's clock, how long the turn lasts, and where the index falls.
struct SideTurn {
    std::vector<uint64_t> transitions;
    uint64_t length = 0;
    uint64_t index = 0;
    bool random = false;  // some cells were random
};

class HfeImageReader {
public:
    HfeImageReader(std::span<const uint8_t> image, const char* path) : image_(image), path_(path) {}

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failTrack(std::size_t track, const std::string& text) const;
    bool checkHeader();
    bool checkTracks();
    uint64_t trackStart(const TrackEntry& entry) const { return kHfeBlockSize * entry.offset; }
    // One past the last byte of the sides the image holds.
    uint64_t trackEnd(const TrackEntry& entry) const
    {
        return trackStart(entry) + hfeSideByteOffset(entry.length / 2 - 1, header_.sides - 1) + 1;
    }
    bool readThirdSide(std::size_t track, unsigned side, std::unique_ptr<FluxTrack>& flux);
    bool walk(std::size_t track, unsigned side, CellNoise& noise, const CellClock& clock, SideTurn& turn) const;

    std::span<const uint8_t> image_;
    const char* path_;
    ImageHeader header_{};
    std::vector<TrackEntry> entries_;
    std::vector<uint8_t> cells_;  // one side's bytes, gathered from the blocks
    std::vector<SideTurn> turns_;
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
    if (image_.size() < kHfeSignatureLength ||
        (std::memcmp(image_.data(), kHfeSignature, kHfeSignatureLength) != 0 &&
         std::memcmp(image_.data(), kHfeThirdSignature, kHfeSignatureLength) != 0))
        return fail("signature not found in file ");
    if (image_.size() < HfeHeaderField::kSize) return fail("header truncated in file ");
    header_ = ImageHeader::read(image_.data());
    if (header_.revision != kHfeRevision)
        return fail("format revision " + std::to_string(header_.revision) + " is not supported in file ");
    if (header_.tracks == 0 || header_.sides == 0) return fail("no tracks in file ");
    if (header_.sides > kSideCount)
        return fail("sides value " + std::to_string(header_.sides) + " is not valid in file ");
    if (header_.bitRate == 0) return fail("bit rate 0 is not valid in file ");
    if (header_.trackList == 0) return fail("track list overlaps the header in file ");
    const uint64_t listStart = kHfeBlockSize * header_.trackList;
    if (listStart + kHfeTrackEntrySize * header_.tracks > image_.size())
        return fail("track list runs past the end of file ");
    for (unsigned i = 0; i < header_.tracks; ++i)
        entries_.push_back(TrackEntry::read(image_.data() + listStart + kHfeTrackEntrySize * i));
    return true;
}

// Every entry is checked before any cells become flux.
bool HfeImageReader::checkTracks()
{
    const uint64_t listStart = kHfeBlockSize * header_.trackList;
    std::vector<ClaimedBytes> claims = {
        {0, HfeHeaderField::kSize, ClaimedBytes::kNoTrack},
        {listStart, listStart + kHfeTrackEntrySize * entries_.size(), ClaimedBytes::kNoTrack}};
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

// The cells of a bit-rate opcode's byte: periods of the format's clock.
double cellRateOfByte(uint8_t value) { return kHfeRateClock / value; }

// Carries out the side's opcodes over its bytes (in cells_). Cells that a
// rate opcode changes last the ticks of that rate, rounded, so that the
// side keeps one clock.
bool HfeImageReader::walk(std::size_t track, unsigned side, CellNoise& noise, const CellClock& clock,
                          SideTurn& turn) const
{
    const std::string where = "side " + std::to_string(side) + " ";
    turn.transitions.clear();
    turn.index = 0;
    turn.random = false;
    bool indexSeen = false;
    uint64_t time = 0;
    uint64_t ticksPerCell = clock.ticksPerCell;
    const auto cells = [&](uint8_t byte, unsigned first) {
        for (unsigned bit = first; bit < 8; ++bit)
            if ((byte >> bit) & 1) turn.transitions.push_back(time + (bit - first) * ticksPerCell);
        time += (8 - first) * ticksPerCell;
    };
    const std::size_t size = cells_.size();
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = cells_[i];
        if (!isHfeOpcode(byte)) {
            cells(byte, 0);
            continue;
        }
        switch (byte) {
        case kHfeNop: break;
        case kHfeSetIndex:
            if (!indexSeen) turn.index = time;
            indexSeen = true;
            break;
        case kHfeSetBitRate:
            if (i + 1 >= size) return failTrack(track, where + "ends inside an opcode in file ");
            if (cells_[++i] == 0) return failTrack(track, where + "sets a bit rate of 0 in file ");
            ticksPerCell = std::max<uint64_t>(
                1, uint64_t(std::llround(clock.sampleRate / cellRateOfByte(cells_[i]))));
            break;
        case kHfeSkipBits:
            if (i + 2 >= size) return failTrack(track, where + "ends inside an opcode in file ");
            if (cells_[i + 1] > 8)
                return failTrack(track, where + "skips " + std::to_string(cells_[i + 1]) + " cells of a byte in file ");
            cells(cells_[i + 2], cells_[i + 1]);
            i += 2;
            break;
        case kHfeRandom:
            // Never more than three cells without a transition, as in any
            // recording: random gaps would be cut short like the flux of an
            // unformatted stretch.
            cells(noise.next() | 0x11, 0);
            turn.random = true;
            break;
        default: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const std::string code = {'0', 'x', kHex[byte >> 4], kHex[byte & 15]};
            return failTrack(track, where + "holds the unknown opcode " + code + " in file ");
        }
        }
    }
    turn.length = time;
    return true;
}

// The turns of a side, each from its index, one after another as a loop:
// the first interval runs on from the last transition before it.
FluxTrack turnFlux(const std::vector<SideTurn>& turns, uint32_t sampleRate)
{
    FluxTrack flux;
    flux.sampleRate = sampleRate;
    std::vector<uint64_t> times;
    uint64_t start = 0;
    for (const SideTurn& turn : turns) {
        const auto atIndex = std::lower_bound(turn.transitions.begin(), turn.transitions.end(), turn.index);
        for (auto t = atIndex; t != turn.transitions.end(); ++t) times.push_back(start + *t - turn.index);
        for (auto t = turn.transitions.begin(); t != atIndex; ++t)
            times.push_back(start + *t + turn.length - turn.index);
        flux.revolutionSamples.push_back(uint32_t(turn.transitions.size()));
        start += turn.length;
    }
    if (times.empty()) return flux;
    std::vector<uint8_t> samples(times.size());
    samples[0] = uint8_t(std::min(times[0] + start - times.back(), kLongestInterval));
    for (std::size_t i = 1; i < times.size(); ++i)
        samples[i] = uint8_t(std::min(times[i] - times[i - 1], kLongestInterval));
    flux.samples = std::move(samples);
    return flux;
}

bool HfeImageReader::readThirdSide(std::size_t track, unsigned side, std::unique_ptr<FluxTrack>& flux)
{
    // The rate a side starts at sets its clock, so that its cells are exact.
    unsigned rateByte = 0;
    for (std::size_t i = 0; i < cells_.size() && isHfeOpcode(cells_[i]) && cells_[i] != kHfeSkipBits &&
                            cells_[i] != kHfeRandom;
         ++i) {
        if (cells_[i] == kHfeSetBitRate && i + 1 < cells_.size()) rateByte = cells_[++i];
    }
    const CellClock clock = rateByte != 0 ? cellClockForCellRate(cellRateOfByte(uint8_t(rateByte)))
                                          : cellClockForBitRate(header_.bitRate);
    turns_.resize(1);
    CellNoise noise(uint64_t(track) << 8 | side);
    if (!walk(track, side, noise, clock, turns_[0])) return false;
    if (turns_[0].random) {
        turns_.resize(kRandomRevolutions);
        for (unsigned r = 1; r < kRandomRevolutions; ++r) walk(track, side, noise, clock, turns_[r]);
    }
    flux = std::make_unique<FluxTrack>(turnFlux(turns_, clock.sampleRate));
    return true;
}

bool HfeImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader() || !checkTracks()) return false;
    // Every side is read into a table of the file's own first, so that a
    // fault in a late one leaves nothing behind.
    TrackTable tracks;
    const CellClock clock = cellClockForBitRate(header_.bitRate);
    for (std::size_t track = 0; track < entries_.size(); ++track) {
        const TrackEntry& entry = entries_[track];
        const uint8_t* data = image_.data() + trackStart(entry);
        cells_.resize(entry.length / 2);
        for (unsigned side = 0; side < header_.sides; ++side) {
            for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] = data[hfeSideByteOffset(i, side)];
            std::unique_ptr<FluxTrack>& slot = tracks.slots[TrackTable::index(int(track), int(side))];
            if (!header_.third) {
                slot = std::make_unique<FluxTrack>(bitCellFlux(cells_, CellOrder::LowBitFirst, clock));
            } else if (!readThirdSide(track, side, slot)) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < TrackTable::kSlots; ++i) fileTracks.slots[i] = std::move(tracks.slots[i]);
    return true;
}

}  // namespace

bool parseHfeImage(std::span<const uint8_t> image, const char* path, TrackTable& fileTracks)
{
    return HfeImageReader(image, path).read(fileTracks);
}

bool HFE_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kHfeSignature, kSignatureSize) == 0 ||
           std::memcmp(firstBytes.data(), kHfeThirdSignature, kSignatureSize) == 0;
}

bool HFE_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseHfeImage(image->bytes(), path, fileTracks);
}
