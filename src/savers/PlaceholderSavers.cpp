#include "savers/PlaceholderSavers.h"

#include "cli/Messages.h"

bool ADF_Saver::save(const ConvOptions&, const TrackTable&)
{
    printError("ADF saver isn't implemented yet.");
    return false;
}

bool IMG_Saver::save(const ConvOptions&, const TrackTable&)
{
    printError("IMG saver isn't implemented yet.");
    return false;
}
