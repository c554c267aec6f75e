#include "cli/Identified_Saver.h"

#include <sys/stat.h>

#include "cli/Formats.h"
#include "core/Messages.h"
#include "loaders/Auto_Loader.h"
#include "loaders/OutputClash.h"
#include "savers/UdiTrack.h"
#include "savers/WriterChecks.h"

namespace {

bool hasExtension(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// A device or a FIFO is written in place, whatever its name.
bool writtenInPlace(const std::string& name)
{
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 &&
           (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode));
}

// The files of the inputs that were there to load, as the loader listed them.
std::vector<std::string> inputFilesOf(const ConvOptions& options)
{
    std::vector<std::string> present;
    for (const std::string& path : options.inputFiles) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
            present.push_back(path);
    }
    return Auto_Loader(inputFormats()).expandInputs(present);
}

}  // namespace

uint64_t Identified_Saver::maxTrackBytes() const { return kMaxUdiTrackBytes; }

std::optional<DiskShape> Identified_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!oneRevolutionEach("Scan", options) || !anyTrackLoaded("Scan", table)) return std::nullopt;
    options_ = &options;
    table_ = &table;
    sides_.clear();
    chosen_.reset();
    return loadedShape(table);
}

void Identified_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    sides_.push_back({track, side, decoded});
}

std::optional<std::string> Identified_Saver::finish(const std::string& outputFile)
{
    if (survey_ == nullptr || options_ == nullptr) return std::nullopt;
    const DiskIdentity& identity = survey_->identity();
    std::string name = outputFile;
    if (!hasExtension(name) && !writtenInPlace(name)) {
        name += std::string(".") + identity.image;
        // The name checked before loading was another: this one must not
        // land on an input either.
        ConvOptions named = *options_;
        named.outputFile = name;
        if (refuseOutputClash(inputFilesOf(*options_), named)) return std::nullopt;
    }
    chosen_ = namesImageFormat(name) ? writerForFileName(name) : writerForFormat(identity.image);
    const std::optional<DiskShape> shape = chosen_->begin(*options_, *table_);
    if (!shape) return std::nullopt;
    chosen_->surveyed(*survey_);
    auto kept = sides_.begin();
    for (int track = 0; track <= shape->lastTrack; ++track) {
        for (int side = 0; side < (shape->doubleSided ? 2 : 1); ++side) {
            while (kept != sides_.end() && kept->track * 2 + kept->side < track * 2 + side) ++kept;
            if (kept != sides_.end() && kept->track == track && kept->side == side) {
                chosen_->addSide(uint8_t(track), uint8_t(side), kept->decoded);
            } else {
                chosen_->addAbsentSide(uint8_t(track), uint8_t(side));
            }
        }
    }
    sides_.clear();
    std::optional<std::string> summary = chosen_->finish(name);
    // The summary of a whole known disk names it anyway; what was written
    // for any other is said here.
    if (summary && !identity.match.whole && summary->ends_with('.')) {
        const std::string what = identity.name.empty() ? identity.description : identity.name + ", partly captured";
        summary->insert(summary->size() - 1, std::string(": ") + what);
    }
    return summary;
}

std::vector<PatchedSector> Identified_Saver::patchedSectors() const
{
    return chosen_ ? chosen_->patchedSectors() : std::vector<PatchedSector>();
}
