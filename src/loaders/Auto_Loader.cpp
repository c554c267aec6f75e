#include "loaders/Auto_Loader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "core/Messages.h"
#include "loaders/InputFile.h"

namespace {

// What follows the last "." of the file's name, nothing when it has none.
std::string_view fileExtension(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Files of sector images come from systems that named them in capitals
// as often as not.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool listedIgnoringCase(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (sameIgnoringCase(list.substr(0, space), word)) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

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
    // Sector images of some formats are bare sectors, known only by the
    // name they were given; that reader then says what is wrong with them.
    const std::string_view extension = fileExtension(path);
    for (std::size_t format = 0; format < formats_.size(); ++format) {
        if (!extension.empty() && listedIgnoringCase(formats_[format].extensions, extension))
            return readerFor(format).readFile(path, fileTracks);
    }
    printError(std::string("Auto loader: Unknown file format ") + path);
    return false;
}
