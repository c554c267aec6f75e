#include "loaders/KVT_Loader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/ByteSource.h"
#include "loaders/FileContent.h"

namespace {

constexpr char kSignature[] = "KVT0";

// A record: its header, then a 32-bit sample count per revolution and one
// for the tail, then the samples themselves.
struct RecordHeader {
    static constexpr std::size_t kSize = 11;
    static constexpr std::size_t kSampleRateOffset = 4, kTrackOffset = 8, kSideOffset = 9, kRevolutionsOffset = 10;

    uint32_t sampleRate;
    unsigned track, side, revolutions;

    static RecordHeader read(const uint8_t* bytes)
    {
        return {readLe32(bytes + kSampleRateOffset), bytes[kTrackOffset], bytes[kSideOffset],
                bytes[kRevolutionsOffset]};
    }
};
constexpr std::size_t kCountSize = 4;

// A dump's bytes read in order, from memory or a stretch at a time from
// the file.
class DumpCursor {
public:
    explicit DumpCursor(ByteSource& source) : source_(source) {}

    uint64_t remaining() const { return source_.size() - position_; }
    uint64_t position() const { return position_; }

    // The next n bytes, which must lie within remaining().
    bool read(uint8_t* buffer, std::size_t n)
    {
        if (n > remaining()) return false;
        // Empty input has no data pointer at all, and memcpy may not be
        // handed one even for no bytes.
        if (n == 0) return true;
        const uint8_t* bytes = source_.at(position_, n);
        if (bytes == nullptr) return false;
        std::memcpy(buffer, bytes, n);
        position_ += n;
        return true;
    }

    void skip(uint64_t n) { position_ += n; }
    ByteSource& source() { return source_; }

private:
    ByteSource& source_;
    uint64_t position_ = 0;
};

// Where a record's samples go: referred to where they lie in a dump held in
// memory that owner keeps alive, copied from the file into memory the
// arena hands out, or else copied out.
struct SampleHome {
    std::shared_ptr<const void> owner;
    ByteArena* arena = nullptr;
};

enum class RecordResult { Read, EndOfFile, Failed };

// Reads a dump from start to end, checking every count against what is
// really left of it before any memory is reserved for it. Only the first
// keptRevolutions of each side are read (all when 0): the rest is skipped.
class KvtReader {
public:
    KvtReader(ByteSource& source, const char* path, SampleHome home, unsigned keptRevolutions)
        : source_(source), path_(path), home_(std::move(home)), keptRevolutions_(keptRevolutions)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    RecordResult readRecord(TrackTable& fileTracks);
    RecordResult readTrailingBytes();
    bool readCounts(FluxTrack& track, unsigned revolutions);
    RecordResult fail(const char* text);
    bool takeSamples(FluxTrack& track, uint64_t count);

    DumpCursor source_;
    const char* path_;
    SampleHome home_;
    unsigned keptRevolutions_;
};

RecordResult KvtReader::fail(const char* text)
{
    printError(std::string(text) + path_);
    return RecordResult::Failed;
}

// Fewer bytes than a record header after the last record are stray bytes
// and ignored, unless they begin like a record: then the file was cut
// inside that record's header.
RecordResult KvtReader::readTrailingBytes()
{
    uint8_t tail[RecordHeader::kSize];
    const std::size_t size = source_.remaining();
    if (!source_.read(tail, size)) return RecordResult::Failed;
    if (size > 0 && std::memcmp(tail, kSignature, std::min(size, kSignatureSize)) == 0)
        return fail("KVT: record truncated in file ");
    return RecordResult::EndOfFile;
}

bool KvtReader::readCounts(FluxTrack& track, unsigned revolutions)
{
    uint8_t counts[kCountSize * 256 + kCountSize];
    const std::size_t size = kCountSize * std::size_t(revolutions) + kCountSize;
    if (!source_.read(counts, size)) return false;
    track.revolutionSamples.resize(revolutions);
    for (unsigned r = 0; r < revolutions; ++r) track.revolutionSamples[r] = readLe32(counts + kCountSize * r);
    track.tailSamples = readLe32(counts + kCountSize * revolutions);
    return true;
}

RecordResult KvtReader::readRecord(TrackTable& fileTracks)
{
    if (source_.remaining() < RecordHeader::kSize) return readTrailingBytes();
    uint8_t headerBytes[RecordHeader::kSize];
    if (!source_.read(headerBytes, RecordHeader::kSize)) return RecordResult::Failed;
    if (std::memcmp(headerBytes, kSignature, kSignatureSize) != 0)
        return fail("KVT: signature not found in file ");
    const RecordHeader header = RecordHeader::read(headerBytes);
    if (header.side > 1) return fail("KVT: side is greater than 2 in file ");
    if (kCountSize * uint64_t(header.revolutions) + kCountSize > source_.remaining())
        return fail("KVT: record truncated in file ");

    auto flux = std::make_unique<FluxTrack>();
    flux->sampleRate = header.sampleRate;
    if (!readCounts(*flux, header.revolutions)) return RecordResult::Failed;

    uint64_t total = flux->tailSamples;
    for (uint32_t count : flux->revolutionSamples) total += count;
    // Counts that wrap around 32 bits would leave samples that match no
    // revolution, so such a record is refused rather than reinterpreted.
    if (total > std::numeric_limits<uint32_t>::max()) return fail("KVT: sample counts exceed 32 bits in file ");
    if (total > source_.remaining()) return fail("KVT: record truncated in file ");
    keepFirstRevolutions(*flux, keptRevolutions_);
    const uint64_t kept = flux->tailSamples + std::accumulate(flux->revolutionSamples.begin(),
                                                              flux->revolutionSamples.end(), uint64_t(0));
    if (!takeSamples(*flux, kept)) return RecordResult::Failed;
    source_.skip(total - kept);

    fileTracks.slots[TrackTable::index(header.track, header.side)] = std::move(flux);
    return RecordResult::Read;
}

// The next count bytes of the dump, as the side's samples.
bool KvtReader::takeSamples(FluxTrack& track, uint64_t count)
{
    const std::size_t size = std::size_t(count);
    ByteSource& bytes = source_.source();
    if (home_.owner) {
        track.samples = SampleBytes(home_.owner, bytes.at(source_.position(), size), size);
    } else if (home_.arena != nullptr) {
        // At least a byte, so that even no samples have an address.
        ByteArena::Slice slice = home_.arena->take(std::max<std::size_t>(size, 1));
        if (!slice.block) {
            sayNotEnoughMemory(path_);
            return false;
        }
        if (!bytes.copy(source_.position(), slice.data, size)) {
            home_.arena->keepOnly(0);
            return false;
        }
        track.samples = SampleBytes(std::move(slice.block), slice.data, size);
    } else {
        const uint8_t* samples = bytes.at(source_.position(), size);
        track.samples = std::vector<uint8_t>(samples, samples + size);
    }
    source_.skip(count);
    return true;
}

bool KvtReader::read(TrackTable& fileTracks)
{
    bool anyRecord = false;
    RecordResult result;
    while ((result = readRecord(fileTracks)) == RecordResult::Read) anyRecord = true;
    if (result == RecordResult::Failed) return false;
    if (!anyRecord) {
        printError(std::string("KVT: no records in file ") + path_);
        return false;
    }
    return true;
}

}  // namespace

bool KVT_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), kSignature, kSignatureSize) == 0;
}

bool parseKvtDump(std::span<const uint8_t> dump, const char* path, TrackTable& fileTracks)
{
    MemoryBytes bytes(dump);
    return KvtReader(bytes, path, SampleHome{}, 0).read(fileTracks);
}

bool KVT_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    if (keptRevolutions() == 0) {
        const std::optional<FileContent> dump = FileContent::open(path);
        if (!dump) return false;
        MemoryBytes bytes(dump->bytes());
        return KvtReader(bytes, path, SampleHome{dump->owner(), nullptr}, 0).read(fileTracks);
    }
    // Most of a dump is revolutions the run does not read: the file is read
    // a record at a time, and of each record the revolutions it does.
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;
    FileBytes bytes(*file, path);
    return KvtReader(bytes, path, SampleHome{nullptr, &arena_}, keptRevolutions()).read(fileTracks);
}
