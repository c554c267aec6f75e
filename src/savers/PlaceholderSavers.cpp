#include "savers/PlaceholderSavers.h"

#include "core/Messages.h"

std::optional<DiskShape> PlaceholderSaver::begin(const ConvOptions&, const TrackTable&)
{
    printError(name() + " saver isn't implemented yet.");
    return std::nullopt;
}
