#include "loaders/PlaceholderLoaders.h"

#include "core/Messages.h"

bool ADF_Loader::readFile(const char*, TrackTable&)
{
    printError("ADF loader isn't implemented yet.");
    return false;
}
