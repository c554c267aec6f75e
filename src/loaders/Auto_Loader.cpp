#include "loaders/Auto_Loader.h"

#include <array>
#include <string>

#include "core/Messages.h"
#include "loaders/InputFile.h"

ImgLoader& Auto_Loader::readerFor(std::size_t format)
{
    if (readers_.size() < formats_.size()) readers_.resize(formats_.size());
    if (!readers_[format]) {
        readers_[format] = formats_[format].make();
        readers_[format]->keepRevolutions(keptRevolutions());
    }
    return *readers_[format];
}

void Auto_Loader::keepRevolutions(unsigned count)
{
    ImgLoader::keepRevolutions(count);
    for (std::unique_ptr<ImgLoader>& reader : readers_)
        if (reader) reader->keepRevolutions(count);
}

bool Auto_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    std::array<uint8_t, kSignatureSize> signature{};
    bool complete = false;
    {
        std::optional<InputFile> file = InputFile::open(path);
        if (!file) return false;
        // A readable file too short to hold a signature is simply not a dump.
        complete = file->size() >= kSignatureSize;
        if (complete && !file->read(signature.data(), kSignatureSize)) return false;
    }

    if (complete) {
        for (std::size_t format = 0; format < formats_.size(); ++format) {
            const auto detect = formats_[format].detect;
            if (detect != nullptr && detect(signature)) return readerFor(format).readFile(path, fileTracks);
        }
    }
    printError(std::string("Auto loader: Unknown file format ") + path);
    return false;
}
