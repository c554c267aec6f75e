#include "loaders/Auto_Loader.h"

#include <cstring>
#include <memory>

#include "core/Messages.h"
#include "loaders/InputFile.h"
#include "loaders/KVT_Loader.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/SCP_Loader.h"

namespace {

constexpr std::size_t kSignatureSize = 4;

std::unique_ptr<ImgLoader> loaderForSignature(const unsigned char (&signature)[kSignatureSize])
{
    if (std::memcmp(signature, "KVT0", kSignatureSize) == 0) return std::make_unique<KVT_Loader>();
    if (std::memcmp(signature, "SCP", 3) == 0) return std::make_unique<SCP_Loader>();
    // A stream opens with an out-of-band block (0x0D) of a known kind.
    if (signature[0] == 0x0D && signature[1] >= 0x01 && signature[1] <= 0x04)
        return std::make_unique<KryoFlux_Loader>();
    return nullptr;
}

}  // namespace

bool Auto_Loader::loadFile(const char* path, const ConvOptions& options, TrackTable& table)
{
    unsigned char signature[kSignatureSize] = {};
    bool complete = false;
    {
        std::optional<InputFile> file = InputFile::open(path);
        if (!file) return false;
        // A readable file too short to hold a signature is simply not a dump.
        complete = file->size() >= kSignatureSize;
        if (complete && !file->read(signature, kSignatureSize)) return false;
    }

    std::unique_ptr<ImgLoader> loader = complete ? loaderForSignature(signature) : nullptr;
    if (!loader) {
        printError(std::string("Auto loader: Unknown file format ") + path);
        return false;
    }
    return loader->loadFile(path, options, table);
}
