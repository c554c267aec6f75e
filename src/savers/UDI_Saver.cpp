#include "savers/UDI_Saver.h"

#include "cli/Messages.h"

bool UDI_Saver::save(const ConvOptions&, const TrackTable&)
{
    printError("UDI: writer not built yet.");
    return false;
}
