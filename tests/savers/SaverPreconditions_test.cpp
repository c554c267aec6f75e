#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/Formats.h"
#include "conversion/DiskConversion.h"
#include "savers/UDI_Saver.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

struct SaveResult {
    bool saved;
    std::vector<std::string> errors;
    std::string output;
};

SaveResult runSave(ImgSaver& saver, const ConvOptions& options, const TrackTable& table)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool saved = convertDisk(options, table, saver);
    std::string output = testing::internal::GetCapturedStdout();
    return {saved, lines(testing::internal::GetCapturedStderr()), output};
}

std::unique_ptr<FluxTrack> fluxWithRevolutions(std::size_t count)
{
    auto track = std::make_unique<FluxTrack>();
    track->sampleRate = 12'000'000;
    track->revolutionSamples.assign(count, 0);
    return track;
}

// With an empty table the UDI writer stops at its first check, so its
// message shows which writer the name chose.
TEST(Auto_Saver, ChoosesTheWriterByTheLastExtensionInAnyCase)
{
    const std::string udi = "UDI: Track 0 side 0 absent.";
    const std::string adf = "ADF: No track loaded.";
    const std::string img = "IMG: No track loaded.";
    const std::string trd = "TRD: No track loaded.";
    const std::string dsk = "DSK: No track loaded.";
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"disk.udi", udi},      {"disk", udi},          {"disk.", udi},         {"disk.dsk", dsk},
        {"disk.ima", img},      {"disk.trd", trd},      {"disk.DSK", dsk},      {"disk.trd.udi", udi},
        {"disk.UDI", udi},      {"disk.ADF", adf},      {"disk.Img", img},      {"dir.adf/disk", udi},
        {"disk.adf", adf},      {"disk.img", img},      {"disk.img.adf", adf},  {"disk.adf.img", img},
        {"disk.adf.udi", udi},  {".adf", adf},
    };
    TempDir dir;
    TrackTable table;
    for (const auto& c : cases) {
        ConvOptions options;
        options.outputFile = dir.file(c.name);
        Auto_Saver saver;
        const SaveResult result = runSave(saver, options, table);
        EXPECT_FALSE(result.saved) << c.name;
        EXPECT_EQ(result.errors, std::vector<std::string>{c.expected}) << c.name;
        EXPECT_EQ(result.output, "") << c.name;
        EXPECT_FALSE(fileExists(options.outputFile)) << c.name;
    }
}

TEST(UDI_Saver, RefusesBeforeDecodingWhenTheFirstTrackCannotBeUsed)
{
    const struct {
        const char* name;
        uint8_t revolution;
        int firstTrackRevolutions;  // -1: slot 0 empty
        std::string expected;
    } cases[] = {
        {"all revolutions", 0, 3, "UDI: Cannot use all revolutions for this format."},
        {"all revolutions checked first", 0, -1, "UDI: Cannot use all revolutions for this format."},
        {"track 0 side 0 absent", 1, -1, "UDI: Track 0 side 0 absent."},
        {"revolution beyond track 0 side 0", 4, 3, "UDI: Requested revolution does not exist for Track 0 side 0."},
        {"no revolution recorded", 1, 0, "UDI: Requested revolution does not exist for Track 0 side 0."},
        {"revolution 255", 255, 254, "UDI: Requested revolution does not exist for Track 0 side 0."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        TrackTable table;
        if (c.firstTrackRevolutions >= 0) table.slots[0] = fluxWithRevolutions(std::size_t(c.firstTrackRevolutions));
        table.slots[1] = fluxWithRevolutions(5);
        ConvOptions options;
        options.revolution = c.revolution;
        options.outputFile = dir.file("out.udi");
        UDI_Saver saver;
        const SaveResult result = runSave(saver, options, table);
        EXPECT_FALSE(result.saved) << c.name;
        EXPECT_EQ(result.errors, std::vector<std::string>{c.expected}) << c.name;
        EXPECT_FALSE(fileExists(options.outputFile)) << c.name;
    }
}

}  // namespace
