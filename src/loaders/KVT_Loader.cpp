#include "loaders/KVT_Loader.h"

#include <cstring>
#include <limits>
#include <memory>

#include "cli/Messages.h"

namespace {

constexpr std::size_t kHeaderSize = 11;

uint32_t readLe32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

enum class RecordResult { Read, EndOfFile, Failed };

// Reads one open file from start to end, keeping the position and the size
// so that counts can be checked against what is really left before any
// memory is reserved for them.
class KvtFileReader {
public:
    KvtFileReader(std::FILE* file, const char* path, const ConvOptions& options)
        : file_(file), path_(path), options_(options), remaining_(fileSize(file))
    {
    }

    RecordResult readRecord(TrackTable& fileTracks);

private:
    static uint64_t fileSize(std::FILE* file);
    bool read(void* buffer, std::size_t n);
    bool readCounts(FluxTrack& track, unsigned revolutions);
    RecordResult fail(const char* text);

    std::FILE* file_;
    const char* path_;
    const ConvOptions& options_;
    uint64_t remaining_;
};

uint64_t KvtFileReader::fileSize(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size < 0 ? 0 : uint64_t(size);
}

bool KvtFileReader::read(void* buffer, std::size_t n)
{
    if (n > remaining_ || !readExactly(file_, buffer, n)) return false;
    remaining_ -= n;
    return true;
}

RecordResult KvtFileReader::fail(const char* text)
{
    printError(std::string(text) + path_);
    return RecordResult::Failed;
}

bool KvtFileReader::readCounts(FluxTrack& track, unsigned revolutions)
{
    unsigned char counts[4 * 256 + 4];
    const std::size_t size = 4 * std::size_t(revolutions) + 4;
    if (!read(counts, size)) return false;
    track.revolutionSamples.resize(revolutions);
    for (unsigned r = 0; r < revolutions; ++r) track.revolutionSamples[r] = readLe32(counts + 4 * r);
    track.tailSamples = readLe32(counts + 4 * revolutions);
    return true;
}

RecordResult KvtFileReader::readRecord(TrackTable& fileTracks)
{
    unsigned char header[kHeaderSize];
    if (!read(header, kHeaderSize)) return RecordResult::EndOfFile;
    if (std::memcmp(header, "KVT0", 4) != 0) return fail("KVT: signature not found in file ");
    const unsigned track = header[8], side = header[9], revolutions = header[10];
    if (side > 1) return fail("KVT: side is greater than 2 in file ");

    auto flux = std::make_unique<FluxTrack>();
    flux->sampleRate = effectiveSampleRate(readLe32(header + 4), options_);
    if (!readCounts(*flux, revolutions)) return RecordResult::Failed;

    uint64_t total = flux->tailSamples;
    for (uint32_t count : flux->revolutionSamples) total += count;
    // Counts that wrap around 32 bits would leave samples that match no
    // revolution, so such a record is refused rather than reinterpreted.
    if (total > std::numeric_limits<uint32_t>::max()) return fail("KVT: sample counts exceed 32 bits in file ");
    // A truncated record is found from the file size, before any memory is
    // reserved for samples that are not there.
    if (total > remaining_) return RecordResult::Failed;
    flux->samples.resize(total);
    if (!read(flux->samples.data(), total)) return RecordResult::Failed;

    fileTracks.slots[TrackTable::index(track, side)] = std::move(flux);
    return RecordResult::Read;
}

}  // namespace

bool KVT_Loader::loadFile(const char* path, const ConvOptions& options, TrackTable& table)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;

    TrackTable fileTracks;
    KvtFileReader reader(file, path, options);
    bool anyRecord = false;
    RecordResult result;
    while ((result = reader.readRecord(fileTracks)) == RecordResult::Read) anyRecord = true;
    std::fclose(file);

    if (result == RecordResult::Failed || !anyRecord) return false;
    table.mergeSelected(fileTracks, options);
    return true;
}
