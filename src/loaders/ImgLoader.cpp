#include "loaders/ImgLoader.h"

#include <dirent.h>
#include <sys/stat.h>

#include "core/Messages.h"
#include "loaders/OutputClash.h"

namespace {

// The type bits of st_mode, compared as the platform defines them.
bool statPath(const std::string& path, struct stat& status) { return ::stat(path.c_str(), &status) == 0; }

void appendDirectoryFiles(const std::string& directory, std::vector<std::string>& files)
{
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        // The separator is added even after a trailing "/": the path is
        // reported exactly as it was formed.
        std::string entryPath = directory + "/" + entry->d_name;
        struct stat status;
        if (statPath(entryPath, status) && S_ISREG(status.st_mode)) files.push_back(std::move(entryPath));
    }
    ::closedir(listing);
}

}  // namespace

// Selection and forced rate are the run's, not the file's: applied here, for
// every format, when a file's table joins the run's.
void mergeSelected(TrackTable& fileTracks, const ConvOptions& options, TrackTable& table)
{
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            std::unique_ptr<FluxTrack>& record = fileTracks.slots[TrackTable::index(track, side)];
            if (!record || options.trackSides[track][side] == 0) continue;
            // -f is taken as unsigned 32 bits, as the rate is stored.
            if (options.forcedSampleRate != 0) record->sampleRate = static_cast<uint32_t>(options.forcedSampleRate);
            table.slots[TrackTable::index(track, side)] = std::move(record);
        }
    }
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

bool ImgLoader::loadFile(const char* path, const ConvOptions& options, TrackTable& table)
{
    TrackTable fileTracks;
    if (!readFile(path, fileTracks)) return false;
    for (std::unique_ptr<FluxTrack>& side : fileTracks.slots)
        if (side) keepFirstRevolutions(*side, keptRevolutions());
    mergeSelected(fileTracks, options, table);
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
        if (S_ISDIR(status.st_mode))
            appendDirectoryFiles(path, files);
        else if (S_ISREG(status.st_mode))
            files.push_back(path);
    }
    return files;
}

bool ImgLoader::load(const ConvOptions& options, TrackTable& table)
{
    const std::vector<std::string> files = expandInputs(options.inputFiles);
    // Checked here, where the files of the input directories are known and
    // before anything is read, so that a refusal changes nothing.
    if (refuseOutputClash(files, options)) return false;
    if (files.empty()) {
        printError("Image loader: No input files found.");
        return false;
    }
    bool anyLoaded = false;
    for (const std::string& file : files) {
        if (loadFile(file.c_str(), options, table)) anyLoaded = true;
    }
    if (!anyLoaded) printError("Image loader: No tracks loaded.");
    return anyLoaded;
}
