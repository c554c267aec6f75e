#include "savers/UDI_Saver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/Messages.h"
#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"
#include "savers/UdiImage.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// Where the image cannot follow the table the user is told, so that no
// loaded track side is dropped without a word: a missing track 0 side 1
// makes the whole image single-sided, and the first absent side 0 ends it.
void warnAboutUnwrittenSides(const TrackTable& table, bool doubleSided, int stoppedAt)
{
    if (!doubleSided) {
        for (int track = 0; track < kTrackCount; ++track) {
            if (table.find(track, 1) != nullptr) {
                printError("UDI: Track 0 side 1 absent, so no side 1 is written.");
                break;
            }
        }
    }
    if (stoppedAt < 0) return;
    bool laterSides = table.find(stoppedAt, 1) != nullptr;
    for (std::size_t slot = TrackTable::index(stoppedAt + 1, 0); slot < TrackTable::kSlots && !laterSides; ++slot)
        laterSides = table.slots[slot] != nullptr;
    if (laterSides) printError("UDI: " + trackSide(stoppedAt, 0) + " absent, so the tracks after it are not written.");
}

// After a failed write only a regular file that is still the one written
// is removed: a device such as /dev/full, or anything that has replaced
// the file in the meantime, stays as it is.
void removePartialFile(const std::string& name, const struct stat& written)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(name.c_str(), nullptr), &std::free);
    if (!real) return;
    struct stat now {};
    if (lstat(real.get(), &now) != 0 || !S_ISREG(now.st_mode)) return;
    if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) return;
    unlink(real.get());
}

bool writeImageFile(const std::string& name, const std::vector<uint8_t>& image)
{
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        printError("UDI: Cannot create output file " + name);
        return false;
    }
    struct stat written {};
    const bool regular = fstat(fileno(file), &written) == 0 && S_ISREG(written.st_mode);
    const bool wrote = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (wrote && flushed && closed) return true;
    printError("UDI: Cannot write output file " + name);
    if (regular) removePartialFile(name, written);
    return false;
}

}  // namespace

UDI_Saver::TrackResult UDI_Saver::appendTrack(const TrackTable& table, uint8_t track, uint8_t side,
                                              uint8_t revolution, float bitWindow,
                                              std::vector<UdiTrackRecord>& records, TracksAnalyser* analyser)
{
    TrackDecoder decoder;
    buildCrcTable();
    // Revolutions after the one written are never framed, so they are not
    // converted either.
    if (!decoder.convertFlux(table.find(track, side), bitWindow, revolution)) {
        printError("UDI: " + trackSide(track, side) + " needs too many bit cells at this bit window.");
        return TrackResult::Refused;
    }
    std::optional<DecodedTrack> decoded = decoder.decode(revolution);
    if (!decoded) return TrackResult::NoRevolution;
    if (decoded->bytes.size() > kMaxUdiTrackBytes) {
        printError("UDI: " + trackSide(track, side) + " decodes to " + std::to_string(decoded->bytes.size()) +
                   " bytes, more than a track record can hold.");
        return TrackResult::Refused;
    }
    std::vector<uint8_t> bitmap = syncBitmap(decoded->bytes.size(), decoded->syncPositions);
    records.push_back(UdiTrackRecord{std::move(decoded->bytes), std::move(bitmap)});
    if (analyser != nullptr) analyser->analyse(track, side, decoded->fields);
    return TrackResult::Appended;
}

bool UDI_Saver::save(const ConvOptions& options, const TrackTable& table)
{
    const uint8_t revolution = options.revolution;
    if (revolution == 0) {
        printError("UDI: Cannot use all revolutions for this format.");
        return false;
    }
    const FluxTrack* first = table.find(0, 0);
    if (first == nullptr) {
        printError("UDI: Track 0 side 0 absent.");
        return false;
    }
    if (revolution > first->revolutionSamples.size()) {
        printError("UDI: Requested revolution does not exist for Track 0 side 0.");
        return false;
    }
    const bool doubleSided = table.find(0, 1) != nullptr;

    // Every record is kept until all are encoded: only then is the longest
    // known, to which every record is padded.
    std::vector<UdiTrackRecord> records;
    TracksAnalyser analyser;
    const auto encode = [&](int track, int side) {
        switch (appendTrack(table, uint8_t(track), uint8_t(side), revolution, options.bitWindow, records, &analyser)) {
        case TrackResult::Appended: return true;
        case TrackResult::NoRevolution:
            printError("UDI: Requested revolution does not exist for " + trackSide(track, side) + ".");
            return false;
        case TrackResult::Refused: return false;
        }
        return false;
    };

    uint8_t lastTrack = 0;
    int stoppedAt = -1;
    for (int track = 0; track < kTrackCount; ++track) {
        if (table.find(track, 0) == nullptr) {
            stoppedAt = track;
            break;
        }
        if (!encode(track, 0)) return false;
        if (doubleSided) {
            if (table.find(track, 1) == nullptr) {
                printError("UDI: " + trackSide(track, 1) + " absent.");
                return false;
            }
            if (!encode(track, 1)) return false;
        }
        lastTrack = uint8_t(track);
    }
    warnAboutUnwrittenSides(table, doubleSided, stoppedAt);

    const std::vector<uint8_t> image = assembleUdiImage(records, lastTrack, doubleSided);
    records.clear();
    if (!writeImageFile(options.outputFile, image)) return false;
    printOutput("UDI: Image saved, " + number(lastTrack + 1u) + " track(s), " + number(doubleSided ? 2 : 1) +
                " side(s).");
    return true;
}
