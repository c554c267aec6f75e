// The whole run on an arbitrary dump: load it, then save an image (UDI;
// ADF, whose sides are decoded for Amiga sectors; HFE, either version,
// which keeps every side's cells; or SCP, which takes every revolution's
// flux).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "cli/Formats.h"
#include "conversion/DiskConversion.h"
#include "savers/ADF_Saver.h"
#include "savers/HFE_Saver.h"
#include "savers/SCP_Saver.h"
#include "savers/UDI_Saver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    ConvOptions options;
    options.revolution = input.take<uint8_t>() % 4;
    options.bitWindow = fuzzWindow(input);
    options.forcedSampleRate = input.take<uint8_t>() < 16 ? input.take<int32_t>() : 0;
    const uint8_t flags = input.take<uint8_t>();
    options.bestRevolution = flags & 1;
    options.mergeRevolutions = flags & 2;
    options.usePll = flags & 4;
    options.autoWindow = flags & 8;
    options.windowGiven = flags & 32;
    options.parseTrackSelection("0-255", 2);
    const std::vector<uint8_t> bytes = input.rest();

    char directory[] = "/tmp/spinrip-fuzz-run-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 0;
    const std::string dump = std::string(directory) + "/dump.kvt";
    const std::string image = std::string(directory) + "/image.udi";
    if (std::FILE* file = std::fopen(dump.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    options.inputFiles = {dump};
    options.outputFile = image;

    // As a run does: the loader keeps what the writer's conversion reads.
    std::unique_ptr<ImgSaver> writer;
    switch (flags >> 5 & 3) {
    case 1: writer = std::make_unique<HFE_Saver>(); break;
    case 2: writer = std::make_unique<HFE_Saver>(HfeVersion::Third); break;
    case 3: writer = std::make_unique<SCP_Saver>(); break;
    default:
        if (flags & 16)
            writer = std::make_unique<ADF_Saver>();
        else
            writer = std::make_unique<UDI_Saver>();
    }
    TrackTable table;
    Auto_Loader loader(inputFormats());
    loader.keepRevolutions(revolutionsRead(options, *writer));
    if (loader.load(options, table)) convertDisk(options, table, *writer);
    ::unlink(dump.c_str());
    ::unlink(image.c_str());
    ::rmdir(directory);
    return 0;
}
