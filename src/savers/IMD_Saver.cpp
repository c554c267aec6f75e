#include "savers/IMD_Saver.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/ImdFormat.h"
#include "core/Messages.h"
#include "savers/ImageFile.h"
#include "savers/SideRuns.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr SideLineText kAbsentLeftOut{"absent, left out.", "absent, left out."};

// A track record counts its sectors in one byte.
constexpr std::size_t kMostSectors = 255;

// The time the image is dated: SOURCE_DATE_EPOCH when it holds a number of
// seconds, else now.
std::time_t imageTime()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0' && seconds >= 0) return std::time_t(seconds);
    }
    return std::time(nullptr);
}

// "IMD spinrip 1.0.0: 18/12/2026 10:00:00", in UTC, ended as a line of
// text and then as the comment.
std::vector<uint8_t> headerBytes()
{
    const std::time_t time = imageTime();
    std::tm utc{};
    gmtime_r(&time, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%d/%m/%Y %H:%M:%S", &utc);
    const std::string line = std::string(kImdSignature) + "spinrip " + SPINRIP_VERSION + ": " + date + "\r\n";
    std::vector<uint8_t> bytes(line.begin(), line.end());
    bytes.push_back(kImdCommentEnd);
    return bytes;
}

// The sectors a track record holds: those with a good ID read in the side's
// encoding, of the size most of them have (a record names one), in track
// order.
struct TrackSectors {
    TrackEncoding encoding = TrackEncoding::IbmMfm;
    uint8_t sizeCode = 0;
    std::vector<const FoundSector*> sectors;
    unsigned leftOut = 0;  // with a good ID, of another encoding or size
};

TrackSectors trackSectors(const SideSectors& side)
{
    TrackSectors track;
    track.encoding = mainEncoding(side);
    unsigned counts[kImdLargestSizeCode + 1] = {};
    for (const FoundSector& sector : side.sectors)
        if (sector.idCrcOk && sector.encoding == track.encoding && sector.sizeCode <= kImdLargestSizeCode)
            ++counts[sector.sizeCode];
    track.sizeCode = uint8_t(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
    for (const FoundSector& sector : side.sectors) {
        if (!sector.idCrcOk) continue;
        if (sector.encoding == track.encoding && sector.sizeCode == track.sizeCode) {
            track.sectors.push_back(&sector);
        } else {
            ++track.leftOut;
        }
    }
    return track;
}

void appendRecord(std::vector<uint8_t>& image, const FoundSector& sector, uint8_t sizeCode)
{
    if (!sector.hasData) {
        image.push_back(kImdUnavailable);
        return;
    }
    std::vector<uint8_t> data(std::size_t(128) << sizeCode, kSectorFillByte);
    std::copy_n(sector.data.begin(), std::min(sector.data.size(), data.size()), data.begin());
    const bool compressed = std::all_of(data.begin(), data.end(), [&](uint8_t byte) { return byte == data.front(); });
    image.push_back(imdRecordByte({compressed, sector.deleted, !sector.dataCrcOk}));
    if (compressed) {
        image.push_back(data.front());
    } else {
        image.insert(image.end(), data.begin(), data.end());
    }
}

void appendTrack(std::vector<uint8_t>& image, const SideSectors& side, const TrackSectors& track, uint8_t mode)
{
    const auto differs = [&](auto field) {
        return std::any_of(track.sectors.begin(), track.sectors.end(), [&](const FoundSector* s) { return field(*s); });
    };
    const bool cylinderMap = differs([&](const FoundSector& s) { return s.cylinder != side.track; });
    const bool headMap = differs([&](const FoundSector& s) { return s.head != side.side; });
    image.push_back(mode);
    image.push_back(side.track);
    image.push_back(uint8_t(side.side | (cylinderMap ? kImdCylinderMapFlag : 0) | (headMap ? kImdHeadMapFlag : 0)));
    image.push_back(uint8_t(track.sectors.size()));
    image.push_back(track.sizeCode);
    for (const FoundSector* sector : track.sectors) image.push_back(sector->sector);
    if (cylinderMap)
        for (const FoundSector* sector : track.sectors) image.push_back(sector->cylinder);
    if (headMap)
        for (const FoundSector* sector : track.sectors) image.push_back(sector->head);
    for (const FoundSector* sector : track.sectors) appendRecord(image, *sector, track.sizeCode);
}

}  // namespace

std::optional<std::string> IMD_Saver::finish(const std::string& outputFile)
{
    std::vector<uint8_t> image = headerBytes();
    std::vector<SideNote> notes;
    for (const SideSectors& side : sides_) notes.push_back({side.track, side.side, side.absent ? &kAbsentLeftOut : nullptr});
    const std::vector<std::string> sideLines = sideRunLines("IMD", notes);
    unsigned tracks = 0;
    for (std::size_t i = 0; i < sides_.size(); ++i) {
        const SideSectors& side = sides_[i];
        if (!sideLines[i].empty()) printError(sideLines[i]);
        const TrackSectors track = trackSectors(side);
        // A side that holds no sector is unformatted, which an image says by
        // holding no record for it.
        if (track.sectors.empty()) continue;
        const std::string trackSide = "Track " + number(side.track) + " side " + number(side.side);
        const std::optional<uint8_t> mode = imdModeByte(side.bitRate, track.encoding);
        if (!mode) {
            printError("IMD: " + trackSide + " was read at " + number(side.bitRate) +
                       " kbit/s, a data rate an IMD track cannot record; save as .udi or .hfe instead.");
            return std::nullopt;
        }
        if (track.sectors.size() > kMostSectors) {
            printError("IMD: " + trackSide + " holds " + number(unsigned(track.sectors.size())) +
                       " sectors, more than a track record lists; save as .udi instead.");
            return std::nullopt;
        }
        if (track.leftOut != 0)
            printError("IMD: " + trackSide + ": " + number(track.leftOut) +
                       " sector(s) of another size or encoding left out; save as .dsk or .udi to keep them.");
        appendTrack(image, side, track, *mode);
        tracks = std::max(tracks, side.track + 1u);
    }
    sides_.clear();
    if (tracks == 0) {
        printError("IMD: No track side holds a sector; save as .udi instead.");
        return std::nullopt;
    }
    if (!writeImageFile("IMD", outputFile, image)) return std::nullopt;
    return "IMD: Image saved, " + number(tracks) + " track(s), " + number(shape_.doubleSided ? 2 : 1) + " side(s).";
}
