#include "savers/WriterChecks.h"

#include <string>

#include "conversion/SideDecoding.h"
#include "core/Messages.h"

bool oneRevolutionEach(std::string_view format, const ConvOptions& options)
{
    const SideSettings settings = sideSettings(options);
    if (settings.bestRevolution || settings.revolution != 0) return true;
    printError(std::string(format) + ": Cannot use all revolutions for this format.");
    return false;
}

bool anyTrackLoaded(std::string_view format, const TrackTable& table)
{
    if (!table.empty()) return true;
    printError(std::string(format) + ": No track loaded.");
    return false;
}
