#include "loaders/ImgLoader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "core/Messages.h"
#include "loaders/InputFile.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/OutputClash.h"

namespace {

// The type bits of st_mode, compared as the platform defines them.
bool statPath(const std::string& path, struct stat& status) { return ::stat(path.c_str(), &status) == 0; }

// The regular files of a directory, each as prefix + its name, in the order
// the listing returns them.
void appendDirectoryFiles(const std::string& directory, const std::string& prefix, std::vector<std::string>& files)
{
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        std::string entryPath = prefix + entry->d_name;
        struct stat status;
        if (statPath(entryPath, status) && S_ISREG(status.st_mode)) files.push_back(std::move(entryPath));
    }
    ::closedir(listing);
}

// Whether the file opens with a KryoFlux stream's first bytes; a file that
// cannot be read is not, and says so when it is loaded.
bool startsAsStream(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    std::array<uint8_t, kSignatureSize> signature{};
    const bool read = readFully(descriptor, signature.data(), signature.size()) == ReadResult::Complete;
    ::close(descriptor);
    return read && KryoFlux_Loader::detect(signature);
}

// A KryoFlux capture is a file per track side, and a user who names one file
// of it means the disk: a stream file given alone brings the other files of
// its set in its folder that -T and -S select, in track order. Returns the
// line that says so, empty when nothing was added.
std::string addStreamSet(std::vector<std::string>& files, const ConvOptions& options)
{
    if (options.inputFiles.size() != 1 || files.size() != 1 || files.front() != options.inputFiles.front()) return {};
    const std::string given = files.front();
    const std::optional<std::string> set = kryoFluxSetName(given);
    if (!set || !startsAsStream(given)) return {};
    const std::size_t slash = given.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
    std::vector<std::string> members;
    appendDirectoryFiles(prefix.empty() ? "." : prefix, prefix, members);
    std::erase_if(members, [&](const std::string& file) { return kryoFluxSetName(file) != set; });
    const std::size_t setSize = members.size();
    const auto selected = [&](const std::string& file) {
        const StreamTrackSide where = *kryoFluxTrackSide(file);
        return options.trackSides[where.track][where.side] != 0;
    };
    std::erase_if(members, [&](const std::string& file) { return file == given || !selected(file); });
    if (members.empty()) return {};
    std::sort(members.begin(), members.end(), [](const std::string& a, const std::string& b) {
        const StreamTrackSide first = *kryoFluxTrackSide(a), second = *kryoFluxTrackSide(b);
        return std::tie(first.track, first.side, a) < std::tie(second.track, second.side, b);
    });
    files.insert(files.end(), members.begin(), members.end());
    const std::size_t loaded = members.size() + (selected(given) ? 1 : 0);
    return "KryoFlux: File " + given + " is one of " + std::to_string(setSize) + " stream files in its folder; " +
           (loaded == setSize ? "all " + std::to_string(setSize) + " are loaded."
                              : "the " + std::to_string(loaded) + " that -T and -S select are loaded.");
}

// Which files filled each track side of the table, in the order they were
// read: a side filled twice means two files hold the same side, and only
// the last one's is kept.
using SideHolders = std::array<std::vector<std::size_t>, kTrackCount * kSideCount>;

// The name a file's sides are reported under: a stream file's set, so that
// a whole capture clashing with another dump of the disk is one line.
std::string sourceName(const std::string& file) { return kryoFluxSetName(file).value_or(file); }

// One line for each pair of sources: the one whose sides were replaced and
// the one read last, with the count of sides; in the order the files were
// read.
void reportSharedSides(const std::vector<std::string>& files, const SideHolders& holders)
{
    struct Pair {
        std::size_t replacedFile, usedFile;  // the first file of each that clashed, for the order
        std::string replaced, used;
        unsigned sides = 0;
    };
    std::vector<Pair> pairs;
    std::map<std::pair<std::string, std::string>, std::size_t> pairIndex;
    for (const std::vector<std::size_t>& holdersOfSide : holders) {
        if (holdersOfSide.size() < 2) continue;
        const std::size_t used = holdersOfSide.back();
        for (std::size_t i = 0; i + 1 < holdersOfSide.size(); ++i) {
            const std::size_t replaced = holdersOfSide[i];
            if (files[replaced] == files[used]) continue;  // the same file given twice
            std::string replacedName = sourceName(files[replaced]), usedName = sourceName(files[used]);
            if (replacedName == usedName) {
                replacedName = files[replaced];
                usedName = files[used];
            }
            const auto [found, isNew] = pairIndex.try_emplace({replacedName, usedName}, pairs.size());
            if (isNew) pairs.push_back({replaced, used, replacedName, usedName});
            Pair& pair = pairs[found->second];
            pair.replacedFile = std::min(pair.replacedFile, replaced);
            pair.usedFile = std::min(pair.usedFile, used);
            ++pair.sides;
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.replacedFile, a.usedFile) < std::tie(b.replacedFile, b.usedFile);
    });
    for (const Pair& pair : pairs) {
        const bool one = pair.sides == 1;
        printError("Image loader: Files " + pair.replaced + " and " + pair.used + " both hold " +
                   std::to_string(pair.sides) + (one ? " track side; that of " : " track sides; those of ") +
                   pair.used + ", read last, " + (one ? "is" : "are") + " used.");
    }
}

}  // namespace

// Selection and forced rate are the run's, not the file's: applied here, for
// every format, when a file's table joins the run's.
std::vector<std::size_t> mergeSelected(TrackTable& fileTracks, const ConvOptions& options, TrackTable& table)
{
    std::vector<std::size_t> moved;
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            const std::size_t slot = TrackTable::index(track, side);
            std::unique_ptr<FluxTrack>& record = fileTracks.slots[slot];
            std::unique_ptr<CellSide>& cells = fileTracks.cellSides[slot];
            if ((!record && !cells) || options.trackSides[track][side] == 0) continue;
            // -f is taken as unsigned 32 bits, as the rate is stored.
            const uint32_t forcedRate = static_cast<uint32_t>(options.forcedSampleRate);
            if (record && forcedRate != 0) record->sampleRate = forcedRate;
            if (cells && forcedRate != 0) {
                cells->counts.sampleRate = forcedRate;
                cells->make = [make = std::move(cells->make), forcedRate] {
                    FluxTrack flux = make();
                    flux.sampleRate = forcedRate;
                    return flux;
                };
            }
            table.slots[slot] = std::move(record);
            table.cellSides[slot] = std::move(cells);
            moved.push_back(slot);
        }
    }
    return moved;
}

void keepFirstRevolutions(FluxTrack& track, unsigned count)
{
    if (count == 0 || count > track.revolutionSamples.size()) return;
    uint64_t kept = 0;
    uint64_t after = track.tailSamples;
    for (std::size_t r = 0; r < track.revolutionSamples.size(); ++r) (r < count ? kept : after) += track.revolutionSamples[r];
    track.revolutionSamples.resize(count);
    track.tailSamples = uint32_t(std::min<uint64_t>(after, kReadOnSamples));
    track.samples = track.samples.prefix(std::size_t(kept + track.tailSamples));
}

bool ImgLoader::loadFile(const char* path, const ConvOptions& options, TrackTable& table,
                         std::vector<std::size_t>* filledSlots)
{
    TrackTable fileTracks;
    if (!readFile(path, fileTracks)) return false;
    const unsigned kept = keptRevolutions();
    for (std::unique_ptr<FluxTrack>& side : fileTracks.slots)
        if (side) keepFirstRevolutions(*side, kept);
    for (std::unique_ptr<CellSide>& side : fileTracks.cellSides) {
        if (!side || kept == 0 || kept > side->counts.revolutionSamples.size()) continue;
        keepFirstRevolutions(side->counts, kept);
        side->make = [make = std::move(side->make), kept] {
            FluxTrack flux = make();
            keepFirstRevolutions(flux, kept);
            return flux;
        };
    }
    std::vector<std::size_t> filled = mergeSelected(fileTracks, options, table);
    if (filledSlots != nullptr) *filledSlots = std::move(filled);
    return true;
}

std::vector<std::string> ImgLoader::expandInputs(const std::vector<std::string>& inputFiles)
{
    std::vector<std::string> files;
    for (const std::string& path : inputFiles) {
        struct stat status;
        if (!statPath(path, status)) {
            printError("Image loader: File/dir " + path + " not found.");
            continue;
        }
        // The separator is added even after a trailing "/": the path is
        // reported exactly as it was formed.
        if (S_ISDIR(status.st_mode))
            appendDirectoryFiles(path, path + "/", files);
        else if (S_ISREG(status.st_mode))
            files.push_back(path);
        else
            // A pipe or a device has no size to check and cannot be read
            // again, and /dev/zero never ends.
            printError("Image loader: " + path + " is not a regular file or folder, skipped.");
    }
    return files;
}

bool ImgLoader::load(const ConvOptions& options, TrackTable& table)
{
    std::vector<std::string> files = expandInputs(options.inputFiles);
    const std::string streamSetLine = addStreamSet(files, options);
    // Checked here, where the files of the input directories are known and
    // before anything is read, so that a refusal changes nothing.
    if (refuseOutputClash(files, options)) return false;
    if (files.empty()) {
        printError("Image loader: No input files found.");
        return false;
    }
    if (!streamSetLine.empty()) printNote(streamSetLine, options.quiet);
    bool anyLoaded = false;
    auto holders = std::make_unique<SideHolders>();
    std::vector<std::size_t> filled;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (!loadFile(files[index].c_str(), options, table, &filled)) continue;
        anyLoaded = true;
        for (const std::size_t slot : filled) (*holders)[slot].push_back(index);
    }
    reportSharedSides(files, *holders);
    if (!anyLoaded) printError("Image loader: No tracks loaded.");
    return anyLoaded;
}
