#include "loaders/KryoFlux_Loader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/FluxResampler.h"
#include "loaders/FileContent.h"

namespace {

// Block headers of the stream. Bytes 0x00-0x07 start a two-byte interval
// (Flux2) and 0x0E-0xFF are one-byte intervals (Flux1).
constexpr uint8_t kNop1 = 0x08, kNop2 = 0x09, kNop3 = 0x0A, kOverflow16 = 0x0B, kFlux3 = 0x0C, kOutOfBand = 0x0D;

// Kinds of out-of-band block; these carry information about the capture
// and do not count as stream positions.
constexpr uint8_t kInvalidBlock = 0x00, kStreamInfo = 0x01, kIndex = 0x02, kStreamEnd = 0x03, kInfoText = 0x04,
                  kEndOfFile = 0x0D;
// An out-of-band block: kOutOfBand, its kind, the 16-bit size of its body.
constexpr std::size_t kOutOfBandHeaderSize = 4;
constexpr std::size_t kOutOfBandTypeOffset = 1, kOutOfBandSizeOffset = 2;
// Where the bodies of the kinds read here hold their 32-bit fields, and how
// long each body must be to hold them.
constexpr std::size_t kStreamInfoSize = 8, kStreamInfoPositionOffset = 0;
constexpr std::size_t kIndexSize = 12, kIndexPositionOffset = 0, kIndexSampleCounterOffset = 4;
constexpr std::size_t kStreamEndSize = 8, kStreamEndPositionOffset = 0, kStreamEndResultOffset = 4;

// The device's sample clock when the stream does not state it: half of its
// master clock, which is 18.432 MHz * 73 / 14 / 2.
constexpr double kDefaultClock = 18'432'000.0 * 73.0 / 14.0 / 2.0 / 2.0;
constexpr double kLowestClock = 1.0, kHighestClock = 1e12;

std::size_t inStreamBlockLength(uint8_t header)
{
    if (header < kNop1) return 2;
    switch (header) {
    case kNop2: return 2;
    case kNop3:
    case kFlux3: return 3;
    default: return 1;
    }
}

bool isFlux(uint8_t header) { return header < kNop1 || header == kFlux3 || header > kOutOfBand; }

// How many of the first n bytes at p are one-byte intervals in a row,
// eight at a time: a byte below 0x0E anywhere in a word sets the top bit of
// its lane in the test below (lanes above it may be set falsely by the
// borrow, never those below), so the lowest set bit finds the first one.
std::size_t oneByteRun(const uint8_t* p, std::size_t n)
{
    constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    constexpr uint64_t kBelow = (kOutOfBand + 1) * kOnes;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const uint64_t low = (word - kBelow) & ~word & kTops;
        if (low != 0) return i + std::countr_zero(low) / 8;
    }
    while (i < n && p[i] > kOutOfBand) ++i;
    return i;
}

// The shortest stretch of one-byte intervals worth the fast path.
constexpr std::size_t kStretch = 32;

struct IndexMark {
    uint32_t position;       // stream position of the first block after the pulse
    uint32_t sampleCounter;  // ticks from the last transition before it to the pulse
};

class StreamReader {
public:
    StreamReader(FileContent& stream, const char* path) : content_(stream), stream_(stream.bytes()), path_(path) {}

    bool read(StreamTrackSide where, unsigned keptRevolutions, TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool scan();
    bool readOutOfBand(uint8_t type, const uint8_t* body, std::size_t size, uint64_t position);
    bool readInfoText(const uint8_t* body, std::size_t size);
    bool decode(FluxResampler& resampler);

    FileContent& content_;
    std::span<const uint8_t> stream_;
    const char* path_;
    double clock_ = kDefaultClock;
    std::vector<IndexMark> marks_;
    bool ended_ = false;
    uint64_t endPosition_ = 0;
    std::size_t fluxCount_ = 0;
    std::vector<uint64_t> indexes_;
};

bool StreamReader::fail(const std::string& text) const
{
    printError("KryoFlux: " + text + path_);
    return false;
}

// Checks the framing of every block and what the out-of-band blocks say
// about the stream against the data actually there, before anything is
// decoded: a stream that lost or gained bytes is refused.
bool StreamReader::scan()
{
    const std::size_t size = stream_.size();
    std::size_t offset = 0;
    uint64_t position = 0;
    while (offset < size) {
        const uint8_t header = stream_[offset];
        if (header > kOutOfBand) {
            // A run of one-byte intervals, the bulk of any stream.
            const std::size_t run = offset + 1 + oneByteRun(stream_.data() + offset + 1, size - offset - 1);
            fluxCount_ += run - offset;
            position += run - offset;
            offset = run;
            continue;
        }
        if (header != kOutOfBand) {
            const std::size_t length = inStreamBlockLength(header);
            if (length > size - offset) return fail("stream truncated in file ");
            if (isFlux(header)) ++fluxCount_;
            offset += length;
            position += length;
            continue;
        }
        if (kOutOfBandHeaderSize > size - offset) return fail("stream truncated in file ");
        const uint8_t type = stream_[offset + kOutOfBandTypeOffset];
        if (type == kEndOfFile) break;
        const std::size_t blockSize = readLe16(stream_, offset + kOutOfBandSizeOffset);
        offset += kOutOfBandHeaderSize;
        if (blockSize > size - offset) return fail("stream truncated in file ");
        if (!readOutOfBand(type, stream_.data() + offset, blockSize, position)) return false;
        offset += blockSize;
    }
    if (!ended_) return fail("stream end missing in file ");
    if (endPosition_ != position) return fail("stream position disagrees with the data in file ");
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (marks_[i].position > position || (i > 0 && marks_[i].position < marks_[i - 1].position))
            return fail("index position disagrees with the data in file ");
    }
    return true;
}

bool StreamReader::readOutOfBand(uint8_t type, const uint8_t* body, std::size_t size, uint64_t position)
{
    switch (type) {
    case kStreamInfo:
        if (size < kStreamInfoSize) return fail("bad out-of-band block in file ");
        if (readLe32(body + kStreamInfoPositionOffset) != position)
            return fail("stream position disagrees with the data in file ");
        return true;
    case kIndex:
        if (size < kIndexSize) return fail("bad out-of-band block in file ");
        marks_.push_back({readLe32(body + kIndexPositionOffset), readLe32(body + kIndexSampleCounterOffset)});
        return true;
    case kStreamEnd: {
        if (size < kStreamEndSize) return fail("bad out-of-band block in file ");
        const uint32_t result = readLe32(body + kStreamEndResultOffset);
        if (result != 0) {
            const char* reason = result == 1 ? " (buffering problem)" : result == 2 ? " (no index signal)" : "";
            return fail("capture ended with error " + std::to_string(result) + reason + " in file ");
        }
        ended_ = true;
        endPosition_ = readLe32(body + kStreamEndPositionOffset);
        return true;
    }
    case kInfoText: return readInfoText(body, size);
    case kInvalidBlock: return fail("bad out-of-band block in file ");
    default: return true;  // kinds this reader has no use for
    }
}

// The text is "name=value" pairs separated by commas, ended by a zero byte;
// only the sample clock matters here.
bool StreamReader::readInfoText(const uint8_t* body, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(body), std::find(body, body + size, 0) - body);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.starts_with("sck=")) continue;
        item.remove_prefix(4);
        double clock = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), clock);
        const bool whole = error == std::errc() && end == item.data() + item.size();
        if (!whole || !(clock >= kLowestClock && clock <= kHighestClock))
            return fail("sample clock is not valid in file ");
        clock_ = clock;
    }
    return true;
}

// Turns the blocks into absolute transition times and places each index
// pulse: its block names the stream position of the first block after the
// pulse and the ticks counted since the last transition, so the pulse lies
// that many ticks after the last transition plus any overflow already seen.
// Every transition up to a pulse's time belongs before it. A pulse is known
// once the stream reaches its position, and every transition before that
// position lies at or before it, so the transitions go to the resampler as
// they are decoded, a batch at a time, and a pulse as soon as a transition
// lies past it.
bool StreamReader::decode(FluxResampler& resampler)
{
    indexes_.reserve(marks_.size());
    std::size_t offset = 0, nextMark = 0, nextIndex = 0;
    uint64_t position = 0, time = 0, overflow = 0;
    // A batch of transition times, handed on whenever it is full or a pulse
    // comes between it and the next transition.
    constexpr std::size_t kBatch = 512;
    uint64_t batch[kBatch];
    std::size_t batched = 0;
    const auto flush = [&] {
        resampler.transitions(std::span<const uint64_t>(batch, batched));
        batched = 0;
    };
    const auto pulsesBefore = [&](uint64_t at) {
        while (nextIndex < indexes_.size() && indexes_[nextIndex] < at) {
            flush();
            resampler.index();
            ++nextIndex;
        }
    };
    const auto emit = [&](uint64_t at) {
        if (nextIndex < indexes_.size() && indexes_[nextIndex] < at) pulsesBefore(at);
        if (batched == kBatch) flush();
        batch[batched++] = at;
    };
    auto placeMarksAt = [&](uint64_t at) {
        while (nextMark < marks_.size() && marks_[nextMark].position == at)
            indexes_.push_back(time + overflow + marks_[nextMark++].sampleCounter);
        return nextMark == marks_.size() || marks_[nextMark].position > at;
    };
    const uint8_t* const stream = stream_.data();
    const std::size_t size = stream_.size();
    while (offset < size) {
        const uint8_t header = stream[offset];
        if (header == kOutOfBand) {
            if (stream[offset + kOutOfBandTypeOffset] == kEndOfFile) break;
            offset += kOutOfBandHeaderSize + readLe16(stream_, offset + kOutOfBandSizeOffset);
            continue;
        }
        if (!placeMarksAt(position)) return fail("index position disagrees with the data in file ");
        const std::size_t length = inStreamBlockLength(header);
        uint64_t interval = 0;
        if (header < kNop1) interval = uint64_t(header) << 8 | stream[offset + 1];
        else if (header == kFlux3) interval = uint64_t(stream[offset + 1]) << 8 | stream[offset + 2];
        else if (header > kOutOfBand) interval = header;
        else if (header == kOverflow16) overflow += 0x10000;
        offset += length;
        position += length;
        if (!isFlux(header)) continue;
        time += overflow + interval;
        overflow = 0;
        emit(time);
        // Most blocks are one-byte intervals: they run on here, up to the
        // next block of another kind or the next mark's position, straight
        // into the resampler, stopping short of a transition past a pulse.
        const uint64_t markAt = nextMark < marks_.size() ? marks_[nextMark].position : UINT64_MAX;
        const std::size_t runEnd = markAt - position < size - offset ? std::size_t(offset + (markAt - position)) : size;
        const std::size_t runStart = offset;
        while (offset < runEnd && stream[offset] > kOutOfBand) {
            const uint64_t pulse = nextIndex < indexes_.size() ? indexes_[nextIndex] : UINT64_MAX;
            // No pulse can fall among the next (pulse - time) / 255 intervals.
            const uint64_t clear = pulse <= time ? 0 : pulse == UINT64_MAX ? UINT64_MAX : (pulse - time) / 255;
            const std::size_t stretch = oneByteRun(stream + offset, std::min<uint64_t>(clear, runEnd - offset));
            if (stretch >= kStretch) {
                flush();
                time = resampler.byteIntervals(std::span(stream + offset, stretch), time);
                offset += stretch;
                continue;
            }
            const std::size_t sliceEnd = std::min(runEnd, offset + kStretch);
            if (time + stream[offset] > pulse) {
                pulsesBefore(time + stream[offset]);
                continue;
            }
            flush();
            resampler.transitionsFrom(sliceEnd - offset, [&](uint64_t& at) {
                if (offset == sliceEnd || stream[offset] <= kOutOfBand || time + stream[offset] > pulse) return false;
                time += stream[offset++];
                at = time;
                return true;
            });
        }
        position += offset - runStart;
    }
    if (!placeMarksAt(position) || nextMark != marks_.size() || !std::is_sorted(indexes_.begin(), indexes_.end()))
        return fail("index position disagrees with the data in file ");
    // The pulses after the last transition.
    while (nextIndex < indexes_.size()) {
        flush();
        resampler.index();
        ++nextIndex;
    }
    flush();
    return true;
}

bool StreamReader::read(StreamTrackSide where, unsigned keptRevolutions, TrackTable& fileTracks)
{
    if (!scan()) return false;
    const uint32_t divisor = resampleDivisor(clock_);
    FluxResampler resampler(divisor, resampledRate(clock_, divisor));
    // Every sample takes the place of a flux block of at least one byte, so
    // the samples fit in the stream's own memory, behind what is decoded.
    const std::span<uint8_t> inPlace = content_.writableBytes();
    resampler.writeInto(content_.owner(), inPlace.data(), inPlace.size());
    if (marks_.empty()) resampler.keepAllAsTail();
    resampler.keepRevolutions(keptRevolutions);
    if (!decode(resampler)) return false;
    fileTracks.slots[TrackTable::index(where.track, where.side)] = std::make_unique<FluxTrack>(resampler.finish());
    return true;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A stream file's name: the prefix, the track, ".", the side, the suffix.
constexpr std::string_view kNamePrefix = "track", kNameSuffix = ".raw";

}  // namespace

std::optional<StreamTrackSide> kryoFluxTrackSide(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() < kNamePrefix.size() + kNameSuffix.size() + 3) return std::nullopt;
    if (!equalsIgnoringCase(name.substr(0, kNamePrefix.size()), kNamePrefix) ||
        !equalsIgnoringCase(name.substr(name.size() - kNameSuffix.size()), kNameSuffix))
        return std::nullopt;
    name = name.substr(kNamePrefix.size(), name.size() - kNamePrefix.size() - kNameSuffix.size());

    // What is left is "NN.S": one to three digits of track, one of side.
    const std::size_t dot = name.size() - 2;
    if (name[dot] != '.' || dot < 1 || dot > 3 || !std::all_of(name.begin(), name.begin() + dot, isDigit))
        return std::nullopt;
    const int track = std::stoi(std::string(name.substr(0, dot)));
    const char side = name.back();
    if (track >= kTrackCount || (side != '0' && side != '1')) return std::nullopt;
    return StreamTrackSide{track, side - '0'};
}

std::optional<std::string> kryoFluxSetName(std::string_view path)
{
    if (!kryoFluxTrackSide(path)) return std::nullopt;
    const std::size_t nameStart = path.rfind('/') + 1;  // 0 when there is no folder
    return std::string(path.substr(0, nameStart + kNamePrefix.size())) + "NN.S" +
           std::string(path.substr(path.size() - kNameSuffix.size()));
}

bool parseKryoFluxStream(FileContent& stream, StreamTrackSide where, const char* path, TrackTable& fileTracks,
                         unsigned keptRevolutions)
{
    return StreamReader(stream, path).read(where, keptRevolutions, fileTracks);
}

// A stream opens with an out-of-band block of a known kind.
bool KryoFlux_Loader::detect(Signature firstBytes)
{
    const uint8_t type = firstBytes[kOutOfBandTypeOffset];
    return firstBytes[0] == kOutOfBand && type >= kStreamInfo && type <= kInfoText;
}

bool KryoFlux_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<StreamTrackSide> where = kryoFluxTrackSide(path);
    if (!where) {
        printError(std::string("KryoFlux: track and side not found in the name (trackNN.S.raw) of file ") + path);
        return false;
    }
    std::optional<FileContent> stream = FileContent::open(path, arena_);
    if (!stream) return false;
    const bool parsed = parseKryoFluxStream(*stream, *where, path, fileTracks, keptRevolutions());
    // The side's samples now fill the start of the stream's memory; the rest
    // goes to the next file.
    const FluxTrack* track = fileTracks.slots[TrackTable::index(where->track, where->side)].get();
    arena_.keepOnly(parsed && track != nullptr ? track->samples.size() : 0);
    return parsed;
}
