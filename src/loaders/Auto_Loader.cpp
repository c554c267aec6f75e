#include "loaders/Auto_Loader.h"

#include <array>
#include <string>

#include "core/Messages.h"
#include "loaders/InputFile.h"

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
        for (const InputFormat& format : formats_) {
            if (format.detect != nullptr && format.detect(signature)) return format.make()->readFile(path, fileTracks);
        }
    }
    printError(std::string("Auto loader: Unknown file format ") + path);
    return false;
}
