#include "loaders/KVT_Loader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/Messages.h"
#include "loaders/InputFile.h"

namespace {

constexpr std::size_t kHeaderSize = 11;
constexpr char kSignature[] = "KVT0";
constexpr std::size_t kSignatureSize = 4;

uint32_t readLe32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

enum class RecordResult { Read, EndOfFile, Failed };

// Reads one file from start to end, checking every count against what is
// really left of the file before any memory is reserved for it.
class KvtFileReader {
public:
    KvtFileReader(InputFile& file, const char* path, const ConvOptions& options)
        : file_(file), path_(path), options_(options)
    {
    }

    RecordResult readRecord(TrackTable& fileTracks);

private:
    RecordResult readTrailingBytes();
    bool readCounts(FluxTrack& track, unsigned revolutions);
    RecordResult fail(const char* text);

    InputFile& file_;
    const char* path_;
    const ConvOptions& options_;
};

RecordResult KvtFileReader::fail(const char* text)
{
    printError(std::string(text) + path_);
    return RecordResult::Failed;
}

// Fewer bytes than a record header after the last record are stray bytes
// and ignored, unless they begin like a record: then the file was cut
// inside that record's header.
RecordResult KvtFileReader::readTrailingBytes()
{
    unsigned char tail[kHeaderSize];
    const std::size_t size = file_.remaining();
    if (!file_.read(tail, size)) return RecordResult::Failed;
    if (size > 0 && std::memcmp(tail, kSignature, std::min(size, kSignatureSize)) == 0)
        return fail("KVT: record truncated in file ");
    return RecordResult::EndOfFile;
}

bool KvtFileReader::readCounts(FluxTrack& track, unsigned revolutions)
{
    unsigned char counts[4 * 256 + 4];
    const std::size_t size = 4 * std::size_t(revolutions) + 4;
    if (!file_.read(counts, size)) return false;
    track.revolutionSamples.resize(revolutions);
    for (unsigned r = 0; r < revolutions; ++r) track.revolutionSamples[r] = readLe32(counts + 4 * r);
    track.tailSamples = readLe32(counts + 4 * revolutions);
    return true;
}

RecordResult KvtFileReader::readRecord(TrackTable& fileTracks)
{
    if (file_.remaining() < kHeaderSize) return readTrailingBytes();
    unsigned char header[kHeaderSize];
    if (!file_.read(header, kHeaderSize)) return RecordResult::Failed;
    if (std::memcmp(header, kSignature, kSignatureSize) != 0) return fail("KVT: signature not found in file ");
    const unsigned track = header[8], side = header[9], revolutions = header[10];
    if (side > 1) return fail("KVT: side is greater than 2 in file ");
    if (4 * uint64_t(revolutions) + 4 > file_.remaining()) return fail("KVT: record truncated in file ");

    auto flux = std::make_unique<FluxTrack>();
    flux->sampleRate = effectiveSampleRate(readLe32(header + 4), options_);
    if (!readCounts(*flux, revolutions)) return RecordResult::Failed;

    uint64_t total = flux->tailSamples;
    for (uint32_t count : flux->revolutionSamples) total += count;
    // Counts that wrap around 32 bits would leave samples that match no
    // revolution, so such a record is refused rather than reinterpreted.
    if (total > std::numeric_limits<uint32_t>::max()) return fail("KVT: sample counts exceed 32 bits in file ");
    if (total > file_.remaining()) return fail("KVT: record truncated in file ");
    flux->samples.resize(total);
    if (!file_.read(flux->samples.data(), total)) return RecordResult::Failed;

    fileTracks.slots[TrackTable::index(track, side)] = std::move(flux);
    return RecordResult::Read;
}

}  // namespace

bool KVT_Loader::loadFile(const char* path, const ConvOptions& options, TrackTable& table)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;

    TrackTable fileTracks;
    KvtFileReader reader(*file, path, options);
    bool anyRecord = false;
    RecordResult result;
    while ((result = reader.readRecord(fileTracks)) == RecordResult::Read) anyRecord = true;

    if (result == RecordResult::Failed) return false;
    if (!anyRecord) {
        printError(std::string("KVT: no records in file ") + path);
        return false;
    }
    table.mergeSelected(fileTracks, options);
    return true;
}
