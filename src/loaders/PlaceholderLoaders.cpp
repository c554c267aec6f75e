#include "loaders/PlaceholderLoaders.h"

#include "core/Messages.h"

bool ADF_Loader::loadFile(const char*, const ConvOptions&, TrackTable&)
{
    printError("ADF loader isn't implemented yet.");
    return false;
}

bool RAW_Loader::loadFile(const char*, const ConvOptions&, TrackTable&)
{
    printError("RAW loader isn't implemented yet.");
    return false;
}

bool MFM_Loader::loadFile(const char*, const ConvOptions&, TrackTable&)
{
    printError("MFM loader isn't implemented yet.");
    return false;
}
