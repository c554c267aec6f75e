#include "savers/ImageFile.h"

#include "core/Messages.h"
#include "core/WholeFile.h"

bool writeImageFile(std::string_view format, const std::string& name, std::span<const uint8_t> image)
{
    const WriteResult result = writeWholeFile(name, image.data(), image.size());
    if (result == WriteResult::Written) return true;
    printError(std::string(format) + ": " + writeFailure(result, "output file", name));
    return false;
}
