#include "loaders/PlaceholderLoaders.h"

#include "core/Messages.h"

bool ADF_Loader::readFile(const char*, TrackTable&)
{
    printError("ADF loader isn't implemented yet.");
    return false;
}

bool RAW_Loader::readFile(const char*, TrackTable&)
{
    printError("RAW loader isn't implemented yet.");
    return false;
}

bool MFM_Loader::readFile(const char*, TrackTable&)
{
    printError("MFM loader isn't implemented yet.");
    return false;
}
