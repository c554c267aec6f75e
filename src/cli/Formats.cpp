#include "cli/Formats.h"

#include <array>
#include <cctype>
#include <vector>

#include "cli/Identified_Saver.h"
#include "loaders/ADF_Loader.h"
#include "loaders/DSK_Loader.h"
#include "loaders/HFE_Loader.h"
#include "loaders/IMD_Loader.h"
#include "loaders/IMG_Loader.h"
#include "loaders/KVT_Loader.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/MFM_Loader.h"
#include "loaders/SCP_Loader.h"
#include "loaders/TRD_Loader.h"
#include "loaders/UDI_Loader.h"
#include "savers/ADF_Saver.h"
#include "savers/ATR_Saver.h"
#include "savers/DSK_Saver.h"
#include "savers/HFE_Saver.h"
#include "savers/IMD_Saver.h"
#include "savers/IMG_Saver.h"
#include "savers/SCP_Saver.h"
#include "savers/SSD_Saver.h"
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

// HFE's third version is chosen by name alone: its files end in .hfe too.
std::unique_ptr<ImgSaver> makeThirdVersionHfe() { return std::make_unique<HFE_Saver>(HfeVersion::Third); }
std::unique_ptr<ImgSaver> makeDoubleSidedDfs() { return std::make_unique<SSD_Saver>(true); }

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
    InputFormat{"imd", IMD_Loader::detect, make<IMD_Loader, ImgLoader>},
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
    WriterFormat{"dsk", "dsk edsk", make<DSK_Saver, ImgSaver>},
    WriterFormat{"hfe", "hfe", make<HFE_Saver, ImgSaver>},
    WriterFormat{"hfe3", "", makeThirdVersionHfe},
    WriterFormat{"scp", "scp", make<SCP_Saver, ImgSaver>},
    WriterFormat{"imd", "imd", make<IMD_Saver, ImgSaver>},
    WriterFormat{"ssd", "ssd", make<SSD_Saver, ImgSaver>},
    WriterFormat{"dsd", "dsd", makeDoubleSidedDfs},
    WriterFormat{"atr", "atr", make<ATR_Saver, ImgSaver>},
    WriterFormat{"auto", "", make<Identified_Saver, ImgSaver>},
};

// Extensions of disk image formats the program does not write. A name
// ending in one would get a UDI image the user did not ask for, so it is
// refused. Writers are looked up first: a format that gains a writer needs
// only the writer's line above.
constexpr std::string_view kUnwrittenExtensions =
    "kvt mfm hfe scp raw a2r dfi st stx msa d64 g64 d71 d81 ipf imd td0 dmk mgt sad ssd dsd scl "
    "86f hdm xdf d88 d77 fdi dim woz nib dms adz atr cqm opd";

// The words of a list separated by spaces.
std::vector<std::string_view> words(std::string_view list)
{
    std::vector<std::string_view> found;
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (space != 0) found.push_back(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return found;
}

bool listed(std::string_view list, std::string_view word)
{
    for (std::string_view listedWord : words(list))
        if (listedWord == word) return true;
    return false;
}

// Choices as a message lists them: "a, b or c".
std::string alternatives(const std::vector<std::string>& choices)
{
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return text;
}

const WriterFormat* writerOfExtension(const std::string& outputFile)
{
    const std::string extension = fileExtension(outputFile);
    for (const WriterFormat& writer : kWriters) {
        if (!extension.empty() && listed(writer.extensions, extension)) return &writer;
    }
    return nullptr;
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

std::string fileExtension(std::string_view fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::unique_ptr<ImgSaver> writerForFileName(const std::string& outputFile)
{
    const WriterFormat* writer = writerOfExtension(outputFile);
    return writer != nullptr ? writer->make() : kWriters.front().make();
}

bool namesImageFormat(const std::string& outputFile) { return writerOfExtension(outputFile) != nullptr; }

bool namesUnwrittenFormat(const std::string& outputFile)
{
    return !namesImageFormat(outputFile) && listed(kUnwrittenExtensions, fileExtension(outputFile));
}

std::string inputFormatNames()
{
    std::vector<std::string> names;
    for (const InputFormat& reader : kReaders)
        if (!reader.name.empty()) names.emplace_back(reader.name);
    return alternatives(names);
}

std::string outputFormatNames()
{
    std::vector<std::string> names;
    for (const WriterFormat& writer : kWriters) names.emplace_back(writer.name);
    return alternatives(names);
}

std::string outputExtensions()
{
    std::vector<std::string> extensions;
    for (const WriterFormat& writer : kWriters)
        for (std::string_view extension : words(writer.extensions)) extensions.emplace_back(".").append(extension);
    return alternatives(extensions);
}
