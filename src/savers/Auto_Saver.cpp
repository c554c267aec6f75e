#include "savers/Auto_Saver.h"

#include <memory>
#include <string>

#include "savers/PlaceholderSavers.h"
#include "savers/UDI_Saver.h"

namespace {

// The extension is whatever follows the last "." of the whole name, so it
// may be empty or hold directory separators; anything unknown means UDI.
std::unique_ptr<ImgSaver> saverForName(const std::string& outputFile)
{
    const std::size_t dot = outputFile.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : outputFile.substr(dot + 1);
    if (extension == "adf") return std::make_unique<ADF_Saver>();
    if (extension == "img") return std::make_unique<IMG_Saver>();
    return std::make_unique<UDI_Saver>();
}

}  // namespace

bool Auto_Saver::save(const ConvOptions& options, const TrackTable& table)
{
    return saverForName(options.outputFile)->save(options, table);
}
