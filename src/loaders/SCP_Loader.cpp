#include "loaders/SCP_Loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "loaders/ByteSource.h"
#include "loaders/FileContent.h"
#include "loaders/FluxResampler.h"

namespace {

// The image header, at the start of the file, then the track table: one
// 32-bit offset per entry, from the start of the file, 0 for none.
struct ImageHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kRevolutionsOffset = 5, kFirstEntryOffset = 6, kLastEntryOffset = 7,
                                 kFlagsOffset = 8, kWidthOffset = 9, kHeadsOffset = 10, kResolutionOffset = 11;

    unsigned revolutions, firstEntry, lastEntry, flags, width, heads, resolution;

    static ImageHeader read(const uint8_t* bytes)
    {
        return {bytes[kRevolutionsOffset], bytes[kFirstEntryOffset], bytes[kLastEntryOffset], bytes[kFlagsOffset],
                bytes[kWidthOffset],       bytes[kHeadsOffset],      bytes[kResolutionOffset]};
    }
};
constexpr std::size_t kTrackTableOffset = ImageHeader::kSize;
constexpr std::size_t kTableEntrySize = 4;
constexpr unsigned kTableEntries = 168;
// The cylinders the table holds per side when its entries alternate sides.
constexpr unsigned kTableCylinders = kTableEntries / 2;

// A track: "TRK", its entry number, then per revolution an entry of index
// time, sample count and data offset (from the track header), 32 bits each.
constexpr std::size_t kTrackHeaderSize = 4;
constexpr std::size_t kTrackEntryOffset = 3;
constexpr std::size_t kRevolutionEntrySize = 12;
constexpr std::size_t kRevolutionCountOffset = 4, kRevolutionDataOffset = 8;

constexpr uint8_t kExtendedModeFlag = 0x40;
constexpr double kBaseClock = 40'000'000.0;  // 25 ns per tick at resolution 0

// Where the table's entries put their tracks: a header's heads value 0 means
// both sides, entry = cylinder * 2 + side; an image of one side either keeps
// that layout with every other entry empty or lists its cylinders one after
// another, and only the parity of the filled entries tells which.
struct TrackLayout {
    bool interleaved = true;
    unsigned onlySide = 0;

    int cylinder(unsigned entry) const { return interleaved ? int(entry / 2) : int(entry); }
    int side(unsigned entry) const { return interleaved ? int(entry % 2) : int(onlySide); }
};

// A revolution's entry in its track header.
struct Revolution {
    uint32_t count;       // 16-bit words of flux data
    uint32_t dataOffset;  // from the track header
};

class ScpImageReader {
public:
    // Only the first keptRevolutions of each track are turned into samples
    // (all when 0), with the start of the next as the tail (see
    // keepFirstRevolutions), though all are checked.
    ScpImageReader(ByteSource& image, ByteArena& arena, const char* path, unsigned keptRevolutions)
        : image_(image), arena_(arena), path_(path), keptRevolutions_(keptRevolutions)
    {
    }

    bool read(TrackTable& fileTracks);

private:
    bool fail(const std::string& text) const;
    bool failTrack(unsigned entry, const std::string& text) const;
    bool checkHeader();
    bool findLayout(TrackLayout& layout) const;
    uint32_t tableEntry(unsigned entry) const { return table_[entry]; }
    bool readTrack(unsigned entry, uint32_t offset, std::unique_ptr<FluxTrack>& track);
    bool resample(uint32_t offset, std::span<const Revolution> revolutions, unsigned kept,
                  const ByteArena::Slice& samples, std::size_t capacity, std::unique_ptr<FluxTrack>& track);

    ByteSource& image_;
    ByteArena& arena_;
    const char* path_;
    unsigned keptRevolutions_;
    std::array<uint32_t, kTableEntries> table_{};
    unsigned revolutions_ = 0;
    unsigned firstEntry_ = 0;
    unsigned lastEntry_ = 0;
    unsigned heads_ = 0;
    uint32_t divisor_ = 1;
    uint32_t sampleRate_ = 0;
    // Bytes of flux data that all revolutions read so far claim: revolutions
    // that share their data could otherwise make a small file expand into
    // tracks far larger than itself.
    uint64_t promisedBytes_ = 0;
};

bool ScpImageReader::fail(const std::string& text) const
{
    printError("SCP: " + text + path_);
    return false;
}

bool ScpImageReader::failTrack(unsigned entry, const std::string& text) const
{
    return fail("track " + std::to_string(entry) + " " + text);
}

bool ScpImageReader::checkHeader()
{
    if (image_.size() < ImageHeader::kSize) return fail("header truncated in file ");
    const uint8_t* bytes = image_.at(0, ImageHeader::kSize);
    if (bytes == nullptr) return false;
    if (std::memcmp(bytes, "SCP", 3) != 0) return fail("signature not found in file ");
    const ImageHeader header = ImageHeader::read(bytes);
    revolutions_ = header.revolutions;
    firstEntry_ = header.firstEntry;
    lastEntry_ = header.lastEntry;
    heads_ = header.heads;
    const unsigned flags = header.flags, width = header.width, resolution = header.resolution;
    if (flags & kExtendedModeFlag) return fail("extended mode is not supported in file ");
    if (width != 0 && width != 16)
        return fail("flux width of " + std::to_string(width) + " bits is not supported in file ");
    if (heads_ > 2) return fail("heads value " + std::to_string(heads_) + " is not valid in file ");
    if (revolutions_ == 0) return fail("no revolutions in file ");
    if (firstEntry_ > lastEntry_ || lastEntry_ >= kTableEntries)
        return fail("track range " + std::to_string(firstEntry_) + " to " + std::to_string(lastEntry_) +
                    " is not valid in file ");
    const std::size_t tableSize = kTableEntrySize * std::size_t(lastEntry_ + 1);
    if (kTrackTableOffset + tableSize > image_.size()) return fail("track table truncated in file ");
    const uint8_t* table = image_.at(kTrackTableOffset, tableSize);
    if (table == nullptr) return false;
    for (unsigned entry = 0; entry <= lastEntry_; ++entry) table_[entry] = readLe32(table + kTableEntrySize * entry);

    const double clock = kBaseClock / (resolution + 1);
    divisor_ = resampleDivisor(clock);
    sampleRate_ = resampledRate(clock, divisor_);
    return true;
}

// A list of one side's cylinders stays within the cylinders that the table
// holds per side: no two-sided image could hold a disk with more. Filled
// entries of both parities reaching past them can only be a two-sided table
// whose header claims one side; read as a list, its sides would become other
// cylinders.
bool ScpImageReader::findLayout(TrackLayout& layout) const
{
    if (heads_ == 0) return true;
    layout.onlySide = heads_ - 1;
    unsigned lastFilled = 0;
    for (unsigned entry = firstEntry_; entry <= lastEntry_; ++entry) {
        if (tableEntry(entry) == 0) continue;
        lastFilled = entry;
        if (entry % 2 != layout.onlySide) layout.interleaved = false;
    }
    if (!layout.interleaved && lastFilled >= kTableCylinders)
        return fail("heads value " + std::to_string(heads_) + " does not match the track table in file ");
    // A two-sided table whose header claims one side reads the same way, as
    // twice the cylinders, so what was taken is said once.
    if (!layout.interleaved)
        printError("SCP: Entries " + std::to_string(firstEntry_) + " to " + std::to_string(lastFilled) +
                   " read as cylinders of side " + std::to_string(layout.onlySide) + " (heads value " +
                   std::to_string(heads_) + ") in file " + path_);
    return true;
}

bool ScpImageReader::readTrack(unsigned entry, uint32_t offset, std::unique_ptr<FluxTrack>& track)
{
    const uint64_t headerEnd = uint64_t(offset) + kTrackHeaderSize + kRevolutionEntrySize * revolutions_;
    if (headerEnd > image_.size()) return failTrack(entry, "header lies past the end of file ");
    const uint8_t* header = image_.at(offset, headerEnd - offset);
    if (header == nullptr) return false;
    if (std::memcmp(header, "TRK", 3) != 0) return failTrack(entry, "header signature not found in file ");
    if (header[kTrackEntryOffset] != entry)
        return failTrack(entry, "header names track " + std::to_string(header[kTrackEntryOffset]) + " in file ");

    // Every revolution's data is checked before any is decoded.
    std::array<Revolution, 255> revolutions;
    const unsigned kept = keptRevolutions_ == 0 ? revolutions_ : std::min(keptRevolutions_, revolutions_);
    uint64_t words = 0, keptWords = 0;
    for (unsigned r = 0; r < revolutions_; ++r) {
        const uint8_t* entryBytes = header + kTrackHeaderSize + kRevolutionEntrySize * r;
        const Revolution revolution{readLe32(entryBytes + kRevolutionCountOffset),
                                    readLe32(entryBytes + kRevolutionDataOffset)};
        if (revolution.dataOffset < headerEnd - offset) return failTrack(entry, "flux data overlaps its header in file ");
        if (uint64_t(offset) + revolution.dataOffset + 2 * uint64_t(revolution.count) > image_.size())
            return failTrack(entry, "flux data runs past the end of file ");
        revolutions[r] = revolution;
        words += revolution.count;
        if (r < kept) keptWords += revolution.count;
    }
    promisedBytes_ += 2 * words;
    if (promisedBytes_ > image_.size()) return fail("flux counts exceed the size of file ");
    // A word gives a sample at the most: the tail's words from the next
    // revolution.
    unsigned resampled = kept;
    if (kept < revolutions_) {
        revolutions[kept].count = std::min(revolutions[kept].count, kReadOnSamples);
        keptWords += revolutions[kept].count;
        ++resampled;
    }

    // A sample per word at most, and at least a byte, so that an empty
    // track's samples still have an address.
    ByteArena::Slice samples = arena_.take(std::max<std::size_t>(keptWords, 1));
    if (!samples.block) {
        sayNotEnoughMemory(path_);
        return false;
    }
    const bool read = resample(offset, std::span(revolutions.data(), resampled), kept, samples, keptWords, track);
    arena_.keepOnly(read ? track->samples.size() : 0);
    return read;
}

// The revolutions are one continuous capture that starts at an index: each
// one's data runs up to its closing index. An overflow word adds its 65536
// ticks to the time without a transition, so one at the end of a revolution
// lengthens the first interval of the next.
bool ScpImageReader::resample(uint32_t offset, std::span<const Revolution> revolutions, unsigned kept,
                              const ByteArena::Slice& samples, std::size_t capacity, std::unique_ptr<FluxTrack>& track)
{
    FluxResampler resampler(divisor_, sampleRate_);
    resampler.writeInto(samples.block, samples.data, capacity);
    resampler.keepRevolutions(kept);
    resampler.index();
    uint64_t time = 0;
    for (const Revolution& revolution : revolutions) {
        const uint8_t* data = image_.at(uint64_t(offset) + revolution.dataOffset, 2 * std::size_t(revolution.count));
        if (data == nullptr) return false;
        const uint8_t* const end = data + 2 * std::size_t(revolution.count);
        resampler.transitionsFrom(revolution.count, [&](uint64_t& at) {
            while (data != end) {
                // Asking for what comes next ahead of time keeps this loop
                // from waiting on memory.
                __builtin_prefetch(data + 1024);
                const uint32_t word = uint32_t(data[0]) << 8 | data[1];
                data += 2;
                if (word == 0) {
                    time += 0x10000;
                    continue;
                }
                time += word;
                at = time;
                return true;
            }
            return false;
        });
        resampler.index();
    }
    track = std::make_unique<FluxTrack>(resampler.finish());
    return true;
}

bool ScpImageReader::read(TrackTable& fileTracks)
{
    TrackLayout trackLayout;
    if (!checkHeader() || !findLayout(trackLayout)) return false;
    bool anyTrack = false;
    for (unsigned entry = firstEntry_; entry <= lastEntry_; ++entry) {
        const uint32_t offset = tableEntry(entry);
        if (offset == 0) continue;
        std::unique_ptr<FluxTrack> track;
        if (!readTrack(entry, offset, track)) return false;
        fileTracks.slots[TrackTable::index(trackLayout.cylinder(entry), trackLayout.side(entry))] = std::move(track);
        anyTrack = true;
    }
    if (!anyTrack) return fail("no tracks in file ");
    return true;
}

}  // namespace

bool parseScpImage(std::span<const uint8_t> image, const char* path, TrackTable& fileTracks)
{
    MemoryBytes bytes(image);
    ByteArena arena;
    return ScpImageReader(bytes, arena, path, 0).read(fileTracks);
}

bool SCP_Loader::detect(Signature firstBytes) { return std::memcmp(firstBytes.data(), "SCP", 3) == 0; }

// The image is read a track at a time: its flux words take twice the memory
// of the samples made of them, and are not needed once those are made.
bool SCP_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;
    FileBytes bytes(*file, path);
    return ScpImageReader(bytes, arena_, path, keptRevolutions()).read(fileTracks);
}
