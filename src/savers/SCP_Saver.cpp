#include "savers/SCP_Saver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/Messages.h"
#include "core/WholeFile.h"
#include "savers/DataRate.h"
#include "savers/ImageFile.h"
#include "savers/WriterChecks.h"

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// The header, then a table of one 32-bit offset per entry (cylinder * 2 +
// side), from the start of the file, 0 for none.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kVersionOffset = 3, kDiskTypeOffset = 4, kRevolutionsOffset = 5, kFirstEntryOffset = 6,
                      kLastEntryOffset = 7, kFlagsOffset = 8, kWidthOffset = 9, kHeadsOffset = 10,
                      kResolutionOffset = 11, kChecksumOffset = 12;
constexpr unsigned kTableEntries = 168;
constexpr unsigned kCylinders = kTableEntries / 2;
constexpr std::size_t kTableEnd = kHeaderSize + 4 * kTableEntries;

// The layout this writer follows, version 1.9 of the format.
constexpr uint8_t kVersion = 0x19;
// Disks of no one machine: 720K and 1.44M.
constexpr uint8_t kOtherDoubleDensity = 0x84, kOtherHighDensity = 0x85;
// The flux starts at an index; a 96 tpi drive; a 360 rpm drive.
constexpr uint8_t kIndexFlag = 0x01, kDenseTracksFlag = 0x02, kFastDriveFlag = 0x04;
// Both sides, or side 0 alone.
constexpr uint8_t kBothHeads = 0, kSide0Head = 1;

// A track: "TRK", its entry, then per revolution its index time, its count
// of flux words and the offset of its words from the track's header, 32
// bits each; the words follow, big-endian.
constexpr std::size_t kTrackHeaderSize = 4, kRevolutionEntrySize = 12;

// 25 ns per tick; a word of 0 adds 65536 ticks to the next.
constexpr uint64_t kClock = 40'000'000;
constexpr uint64_t kWordSpan = 0x10000;

// A revolution shorter than 183 ms turns at 360 rpm rather than 300.
constexpr uint64_t kFastRevolutionTicks = kClock * 183 / 1000;

void putLe32(ImageBytes& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The flux of a side's first revolutions as the format's words. Each
// transition's time since the first index is rounded to the format's tick
// on its own, so rounding never accumulates. A word of 0 means overflow, so
// an interval of a whole number of 65536 ticks (0 among them) is made a
// tick longer, and the next one a tick shorter.
class FluxWords {
public:
    explicit FluxWords(uint32_t sampleRate) : scale_(double(kClock) / sampleRate) {}

    // Appends the samples' words; returns the revolution's ticks.
    uint64_t append(const uint8_t* samples, std::size_t count, ImageBytes& out)
    {
        // The state is kept in locals: the bytes written could otherwise
        // be taken to change it, and be read back from memory every time.
        uint64_t time = time_, written = written_;
        const uint64_t start = written;
        const double scale = scale_;
        // A word per sample, written in place; an overflow word, which only
        // an unformatted stretch at a slow clock needs, makes room for itself.
        std::size_t at = out.size();
        out.resize(at + 2 * count);
        uint8_t* words = out.data();
        for (std::size_t i = 0; i < count; ++i) {
            time += samples[i];
            // Each time is rounded from the samples' own, so the only chain
            // from one sample to the next is an addition. A double holds the
            // product to far better than a tick for any time a side lasts.
            const uint64_t rounded = uint64_t(double(time) * scale + 0.5);
            uint64_t interval = rounded - written;
            if (interval - 1 >= kWordSpan - 1) [[unlikely]] {
                interval = rounded > written ? rounded - written : 0;
                if (interval % kWordSpan == 0) ++interval;
                // The room grows at the end; the words not yet written,
                // zero-filled, become the overflow words.
                const std::size_t overflow = std::size_t(interval / kWordSpan);
                out.resize(out.size() + 2 * overflow);
                words = out.data();
                at += 2 * overflow;
            }
            words[at] = uint8_t(interval >> 8);
            words[at + 1] = uint8_t(interval);
            at += 2;
            written += interval;
        }
        out.resize(at);
        time_ = time, written_ = written;
        return written - start;
    }

private:
    double scale_;          // ticks of the format per tick of the samples
    uint64_t time_ = 0;     // the samples' time, in their ticks
    uint64_t written_ = 0;  // the time the words written so far add up to
};

}  // namespace

uint64_t SCP_Saver::maxTrackBytes() const { return SideSettings().maxTrackBytes; }

std::optional<DiskShape> SCP_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!oneRevolutionEach("SCP", options)) return std::nullopt;
    shape_ = loadedShape(table);
    lastLoaded_ = shape_.lastTrack;
    shape_.lastTrack = uint8_t(std::min<unsigned>(shape_.lastTrack, kCylinders - 1));
    revolutions_ = 0;
    unsigned most = 0;
    for (int track = 0; track <= shape_.lastTrack; ++track)
        for (int side = 0; side < 2; ++side) {
            const FluxTrack* flux = table.counts(track, side);
            if (flux == nullptr) continue;
            const unsigned count = unsigned(std::min<std::size_t>(flux->revolutionSamples.size(), 255));
            revolutions_ = revolutions_ == 0 ? count : std::min(revolutions_, count);
            most = std::max(most, count);
        }
    // A word a sample, and the track headers: the image takes its memory
    // once, unless overflow words need more.
    uint64_t size = kTableEnd;
    for (int track = 0; track <= shape_.lastTrack; ++track)
        for (int side = 0; side < 2; ++side)
            if (const FluxTrack* flux = table.counts(track, side)) {
                size += kTrackHeaderSize + kRevolutionEntrySize * revolutions_;
                for (unsigned r = 0; r < revolutions_; ++r) size += 2 * uint64_t(flux->revolutionSamples[r]);
            }
    if (most == 0) {
        printError(table.empty() ? "SCP: No track loaded."
                                 : "SCP: No track below " + number(kCylinders) + " loaded, the image holds " +
                                       number(kCylinders) + ".");
        return std::nullopt;
    }
    if (most > revolutions_)
        printNote("SCP: Some track sides hold more than " + number(revolutions_) +
                      " revolution(s); the image keeps the first " + number(revolutions_) + " of each.",
                  options.quiet);
    table_ = &table;
    quiet_ = options.quiet;
    rate_ = 0;
    failure_.clear();
    image_ = {};
    image_.reserve(std::size_t(std::min<uint64_t>(size, uint64_t(std::numeric_limits<uint32_t>::max()) + 1)));
    image_.assign(kTableEnd, 0);
    entries_.assign(kTableEntries, 0);
    return shape_;
}

void SCP_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    if (!failure_.empty()) return;
    // A side held as cells is made into flux again, as the conversion's
    // went with its decoding.
    const SideFlux made = table_->flux(track, side);
    const FluxTrack& flux = *made;
    if (flux.sampleRate == 0) {
        failure_ = trackSide(track, side) + " has a sample rate of 0, so its flux has no length.";
        return;
    }
    if (rate_ == 0) rate_ = dataRateOfWindow(decoded.bitWindow);
    const unsigned entry = shape_.doubleSided ? track * 2u + side : track * 2u;
    const std::size_t header = image_.size();
    entries_[entry] = uint32_t(header);
    image_.resize(header + kTrackHeaderSize + kRevolutionEntrySize * revolutions_, 0);
    std::memcpy(&image_[header], "TRK", 3);
    image_[header + 3] = uint8_t(entry);

    FluxWords words(flux.sampleRate);
    const uint8_t* samples = flux.samples.data();
    for (unsigned r = 0; r < revolutions_; ++r) {
        const std::size_t data = image_.size();
        const uint64_t ticks = words.append(samples, flux.revolutionSamples[r], image_);
        samples += flux.revolutionSamples[r];
        if (ticks > std::numeric_limits<uint32_t>::max()) {
            failure_ = trackSide(track, side) + " revolution " + number(r + 1) +
                       " lasts longer than the format's index time can hold.";
            return;
        }
        const std::size_t at = header + kTrackHeaderSize + kRevolutionEntrySize * r;
        putLe32(image_, at, uint32_t(ticks));
        putLe32(image_, at + 4, uint32_t((image_.size() - data) / 2));
        putLe32(image_, at + 8, uint32_t(data - header));
    }
    if (image_.size() > std::numeric_limits<uint32_t>::max())
        failure_ = "The image would outgrow the format's 32-bit offsets at " + trackSide(track, side) + ".";
}

void SCP_Saver::addAbsentSide(uint8_t track, uint8_t side)
{
    // The side's entry in the table stays empty.
    printNote("SCP: " + trackSide(track, side) + " absent, left out.", quiet_);
}

std::optional<std::string> SCP_Saver::finish(const std::string& outputFile)
{
    if (lastLoaded_ > shape_.lastTrack)
        printError("SCP: Tracks " + number(kCylinders) + " to " + number(lastLoaded_) + " left out, the image holds " +
                   number(kCylinders) + ".");
    if (!failure_.empty()) {
        printError("SCP: " + failure_);
        image_ = {};
        return std::nullopt;
    }
    unsigned first = kTableEntries, last = 0;
    for (unsigned entry = 0; entry < kTableEntries; ++entry) {
        putLe32(image_, kHeaderSize + 4 * entry, entries_[entry]);
        if (entries_[entry] == 0) continue;
        first = std::min(first, entry);
        last = entry;
    }
    std::memcpy(image_.data(), "SCP", 3);
    image_[kVersionOffset] = kVersion;
    image_[kDiskTypeOffset] = rate_ >= 400 ? kOtherHighDensity : kOtherDoubleDensity;
    image_[kRevolutionsOffset] = uint8_t(revolutions_);
    image_[kFirstEntryOffset] = uint8_t(first == kTableEntries ? 0 : first);
    image_[kLastEntryOffset] = uint8_t(last);
    // The first track's first revolution tells the drive's speed.
    const uint32_t firstHeader = first == kTableEntries ? 0 : entries_[first];
    uint8_t flags = kIndexFlag;
    if (shape_.lastTrack >= kCylinders / 2) flags |= kDenseTracksFlag;
    if (firstHeader != 0) {
        const uint32_t ticks = uint32_t(image_[firstHeader + 4]) | uint32_t(image_[firstHeader + 5]) << 8 |
                uint32_t(image_[firstHeader + 6]) << 16 | uint32_t(image_[firstHeader + 7]) << 24;
        if (ticks != 0 && ticks < kFastRevolutionTicks) flags |= kFastDriveFlag;
    }
    image_[kFlagsOffset] = flags;
    image_[kWidthOffset] = 0;
    image_[kHeadsOffset] = shape_.doubleSided ? kBothHeads : kSide0Head;
    image_[kResolutionOffset] = 0;
    uint32_t checksum = 0;
    for (std::size_t i = kHeaderSize; i < image_.size(); ++i) checksum += image_[i];
    putLe32(image_, kChecksumOffset, checksum);

    const bool written = writeImageFile("SCP", outputFile, image_);
    image_ = {};
    if (!written) return std::nullopt;
    return "SCP: Image saved, " + number(shape_.lastTrack + 1u) + " track(s), " +
           number(shape_.doubleSided ? 2 : 1) + " side(s), " + number(revolutions_) + " revolution(s).";
}
