#include "loaders/PlaceholderLoaders.h"

#include "core/Messages.h"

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
