#include "loaders/HFE_Loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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

// One side's bytes, gathered from the blocks it shares with the other side.
std::vector<uint8_t> sideBytes(std::span<const uint8_t> track, std::size_t length, unsigned side)
{
    std::vector<uint8_t> cells(length);
    for (std::size_t i = 0; i < length; ++i) cells[i] = track[hfeSideByteOffset(i, side)];
    return cells;
}

// The cells of a bit-rate opcode's byte: periods of the format's clock.
double cellRateOfByte(uint8_t value) { return kHfeRateClock / value; }

// Carries out a side's opcodes over its bytes. Cells that a rate opcode
// changes last the ticks of that rate, rounded, so that the side keeps one
// clock. False, with what is wrong in fault, for bytes that are no track.
bool walk(std::span<const uint8_t> bytes, CellNoise& noise, const CellClock& clock, SideTurn& turn,
          std::string& fault)
{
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
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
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
            if (i + 1 >= size) return (fault = "ends inside an opcode"), false;
            if (bytes[++i] == 0) return (fault = "sets a bit rate of 0"), false;
            ticksPerCell = std::max<uint64_t>(
                1, uint64_t(std::llround(clock.sampleRate / cellRateOfByte(bytes[i]))));
            break;
        case kHfeSkipBits:
            if (i + 2 >= size) return (fault = "ends inside an opcode"), false;
            if (bytes[i + 1] > 8) return (fault = "skips " + std::to_string(bytes[i + 1]) + " cells of a byte"), false;
            cells(bytes[i + 2], bytes[i + 1]);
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
            fault = std::string("holds the unknown opcode ") + '0' + 'x' + kHex[byte >> 4] + kHex[byte & 15];
            return false;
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

// The flux of a side of the third version, or nothing, with what is wrong
// in fault. The rate a side starts at sets its clock, so that its cells are
// exact.
std::optional<FluxTrack> thirdVersionFlux(std::span<const uint8_t> bytes, std::size_t track, unsigned side,
                                          unsigned bitRate, std::string& fault)
{
    unsigned rateByte = 0;
    for (std::size_t i = 0;
         i < bytes.size() && isHfeOpcode(bytes[i]) && bytes[i] != kHfeSkipBits && bytes[i] != kHfeRandom; ++i) {
        if (bytes[i] == kHfeSetBitRate && i + 1 < bytes.size()) rateByte = bytes[++i];
    }
    const CellClock clock = rateByte != 0 ? cellClockForCellRate(cellRateOfByte(uint8_t(rateByte)))
                                          : cellClockForBitRate(bitRate);
    std::vector<SideTurn> turns(1);
    CellNoise noise(uint64_t(track) << 8 | side);
    if (!walk(bytes, noise, clock, turns[0], fault)) return std::nullopt;
    if (turns[0].random) {
        turns.resize(kRandomRevolutions);
        for (unsigned r = 1; r < kRandomRevolutions; ++r) walk(bytes, noise, clock, turns[r], fault);
    }
    return turnFlux(turns, clock.sampleRate);
}

class HfeImageReader {
public:
    HfeImageReader(SampleBytes image, const char* path) : bytes_(std::move(image)), image_(bytes_.span()), path_(path)
    {
    }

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

    SampleBytes bytes_;  // kept by every side, which is made into flux when read
    std::span<const uint8_t> image_;
    const char* path_;
    ImageHeader header_{};
    std::vector<TrackEntry> entries_;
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

bool HfeImageReader::read(TrackTable& fileTracks)
{
    if (!checkHeader() || !checkTracks()) return false;
    // Every side of the third version is walked through first, so that a
    // fault in a late one leaves nothing behind.
    if (header_.third) {
        for (std::size_t track = 0; track < entries_.size(); ++track) {
            const std::span<const uint8_t> data = image_.subspan(trackStart(entries_[track]));
            for (unsigned side = 0; side < header_.sides; ++side) {
                std::string fault;
                const std::vector<uint8_t> cells = sideBytes(data, entries_[track].length / 2, side);
                if (!thirdVersionFlux(cells, track, side, header_.bitRate, fault))
                    return failTrack(track, "side " + std::to_string(side) + " " + fault + " in file ");
            }
        }
    }
    const CellClock clock = cellClockForBitRate(header_.bitRate);
    for (std::size_t track = 0; track < entries_.size(); ++track) {
        const SampleBytes image = bytes_;
        const uint64_t start = trackStart(entries_[track]);
        const std::size_t length = entries_[track].length / 2;
        const unsigned bitRate = header_.bitRate;
        const bool third = header_.third;
        for (unsigned side = 0; side < header_.sides; ++side) {
            fileTracks.cellSides[TrackTable::index(int(track), int(side))] = cellSide([=] {
                const std::vector<uint8_t> cells = sideBytes(image.span().subspan(start), length, side);
                if (!third) return bitCellFlux(cells, CellOrder::LowBitFirst, clock);
                std::string fault;
                return *thirdVersionFlux(cells, track, side, bitRate, fault);
            });
        }
    }
    return true;
}

}  // namespace

bool parseHfeImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    return HfeImageReader(std::move(image), path).read(fileTracks);
}

bool HFE_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kHfeSignature, kSignatureSize) == 0 ||
           std::memcmp(firstBytes.data(), kHfeThirdSignature, kSignatureSize) == 0;
}

bool HFE_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> image = FileContent::open(path);
    return image && parseHfeImage(image->shared(), path, fileTracks);
}
