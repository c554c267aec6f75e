#include "loaders/KVT_Loader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/LittleEndian.h"
#include "core/Messages.h"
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

// Bytes in memory, read in order as a file would be.
class MemorySource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The next n bytes where they lie, which must lie within remaining().
    const uint8_t* take(std::size_t n)
    {
        const uint8_t* at = bytes_.data() + position_;
        position_ += n;
        return at;
    }

    uint64_t remaining() const { return bytes_.size() - position_; }

    bool read(uint8_t* buffer, std::size_t n)
    {
        if (n > remaining()) return false;
        // Empty input has no data pointer at all, and memcpy may not be
        // handed one even for no bytes.
        if (n == 0) return true;
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
};

enum class RecordResult { Read, EndOfFile, Failed };

// Reads a dump from start to end, checking every count against what is
// really left of it before any memory is reserved for it. With an owner,
// the samples of each side refer into the dump, which the owner keeps
// alive; without one they are copied out.
class KvtReader {
public:
    KvtReader(MemorySource& source, const char* path, std::shared_ptr<const void> owner)
        : source_(source), path_(path), owner_(std::move(owner))
    {
    }

    bool read(TrackTable& fileTracks);

private:
    RecordResult readRecord(TrackTable& fileTracks);
    RecordResult readTrailingBytes();
    bool readCounts(FluxTrack& track, unsigned revolutions);
    RecordResult fail(const char* text);

    MemorySource& source_;
    const char* path_;
    std::shared_ptr<const void> owner_;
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
    const uint8_t* samples = source_.take(total);
    if (owner_)
        flux->samples = SampleBytes(owner_, samples, total);
    else
        flux->samples = std::vector<uint8_t>(samples, samples + total);

    fileTracks.slots[TrackTable::index(header.track, header.side)] = std::move(flux);
    return RecordResult::Read;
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
    MemorySource source(dump);
    return KvtReader(source, path, nullptr).read(fileTracks);
}

bool KVT_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    const std::optional<FileContent> dump = FileContent::open(path);
    if (!dump) return false;
    MemorySource source(dump->bytes());
    return KvtReader(source, path, dump->owner()).read(fileTracks);
}
