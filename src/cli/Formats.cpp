#include "cli/Formats.h"

#include <array>

#include "loaders/ADF_Loader.h"
#include "loaders/DSK_Loader.h"
#include "loaders/HFE_Loader.h"
#include "loaders/IMG_Loader.h"
#include "loaders/KVT_Loader.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/MFM_Loader.h"
#include "loaders/SCP_Loader.h"
#include "loaders/TRD_Loader.h"
#include "loaders/UDI_Loader.h"
#include "savers/ADF_Saver.h"
#include "savers/DSK_Saver.h"
#include "savers/IMG_Saver.h"
#include "savers/TRD_Saver.h"
#include "savers/UDI_Saver.h"

namespace {

struct WriterFormat {
    std::string_view name;        // as -o takes it
    std::string_view extensions;  // of output file names, separated by spaces
    std::unique_ptr<ImgSaver> (*make)();
};

template <typename Format, typename Base>
std::unique_ptr<Base> make()
{
    return std::make_unique<Format>();
}

// A new container is one loader file and one line here. A format with no
// name is read only when its first bytes choose it; one with no signature,
// by -i or by its extensions.
constexpr std::array kReaders{
    InputFormat{"kvt", KVT_Loader::detect, make<KVT_Loader, ImgLoader>},
    InputFormat{"", SCP_Loader::detect, make<SCP_Loader, ImgLoader>},
    InputFormat{"raw", KryoFlux_Loader::detect, make<KryoFlux_Loader, ImgLoader>},
    InputFormat{"mfm", MFM_Loader::detect, make<MFM_Loader, ImgLoader>},
    InputFormat{"hfe", HFE_Loader::detect, make<HFE_Loader, ImgLoader>},
    InputFormat{"adf", ADF_Loader::detect, make<ADF_Loader, ImgLoader>},
    InputFormat{"dsk", DSK_Loader::detect, make<DSK_Loader, ImgLoader>},
    InputFormat{"udi", UDI_Loader::detect, make<UDI_Loader, ImgLoader>},
    InputFormat{"img", nullptr, make<IMG_Loader, ImgLoader>, "img ima"},
    InputFormat{"trd", nullptr, make<TRD_Loader, ImgLoader>, "trd"},
};

// A new image format is one writer file and one line here. The first entry
// is the format of names with no known extension.
constexpr std::array kWriters{
    WriterFormat{"udi", "udi", make<UDI_Saver, ImgSaver>},
    WriterFormat{"adf", "adf", make<ADF_Saver, ImgSaver>},
    WriterFormat{"img", "img ima", make<IMG_Saver, ImgSaver>},
    WriterFormat{"trd", "trd", make<TRD_Saver, ImgSaver>},
    WriterFormat{"dsk", "dsk", make<DSK_Saver, ImgSaver>},
};

bool listed(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (list.substr(0, space) == word) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

std::span<const InputFormat> inputFormats() { return kReaders; }

std::unique_ptr<ImgLoader> loaderForFormat(std::string_view format)
{
    for (const InputFormat& reader : kReaders) {
        if (!reader.name.empty() && reader.name == format) return reader.make();
    }
    return nullptr;
}

std::unique_ptr<ImgSaver> writerForFormat(std::string_view format)
{
    for (const WriterFormat& writer : kWriters) {
        if (writer.name == format) return writer.make();
    }
    return nullptr;
}

std::unique_ptr<ImgSaver> writerForFileName(const std::string& outputFile)
{
    const std::size_t dot = outputFile.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(outputFile).substr(dot + 1);
    for (const WriterFormat& writer : kWriters) {
        if (!extension.empty() && listed(writer.extensions, extension)) return writer.make();
    }
    return kWriters.front().make();
}
