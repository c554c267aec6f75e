// One disk per image: input files that hold the same track sides are named,
// pair by pair, with the file whose sides were used; a KryoFlux stream file
// given alone brings the rest of its capture.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KryoFluxWriter.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

DiskRecipe disk(unsigned tracks, uint64_t seed)
{
    DiskRecipe recipe;
    recipe.tracks = tracks;
    recipe.flux.revolutions = 1;
    recipe.flux.seed = seed;
    return recipe;
}

// A TR-DOS image of the disks' sides, each side taken from the disk named
// for it.
std::vector<uint8_t> trdImage(const std::vector<const DiskRecipe*>& sideSources)
{
    std::vector<uint8_t> image;
    for (std::size_t index = 0; index < sideSources.size(); ++index) {
        TrackLayout layout = diskTrackLayout(*sideSources[index], uint8_t(index / 2), uint8_t(index % 2));
        std::sort(layout.sectors.begin(), layout.sectors.end(),
                  [](const SectorRecipe& a, const SectorRecipe& b) { return a.sector < b.sector; });
        for (const SectorRecipe& sector : layout.sectors) image.insert(image.end(), sector.data.begin(), sector.data.end());
    }
    return image;
}

std::string sharedLine(const std::string& replaced, const std::string& used, unsigned sides)
{
    return "Image loader: Files " + replaced + " and " + used + " both hold " + std::to_string(sides) +
           (sides == 1 ? " track side; that of " : " track sides; those of ") + used + ", read last, " +
           (sides == 1 ? "is" : "are") + " used.";
}

TEST(OneDiskPerImage, FilesHoldingTheSameSidesAreNamedWithTheOneUsed)
{
    TempDir dir;
    const DiskRecipe a = disk(3, 1), b = disk(2, 2), c = disk(1, 3);
    const std::string aFile = dir.file("a.kvt"), bFile = dir.file("b.kvt"), cFile = dir.file("c.kvt");
    ASSERT_TRUE(writeDiskFile(aFile, a));
    ASSERT_TRUE(writeDiskFile(bFile, b));
    writeKvtFile(cFile, {diskTrackRecord(c, 0, 0)});
    const std::string streams = dir.file("streams");
    std::filesystem::create_directory(streams);
    writeKryoFluxDisk(streams, b);
    const std::string streamSet = streams + "/trackNN.S.raw";

    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> lines;
        std::vector<const DiskRecipe*> sides;  // the disk each side of the image comes from
    };
    const Case cases[] = {
        {"two disks", {aFile, bFile}, {sharedLine(aFile, bFile, 4)}, {&b, &b, &b, &b, &a, &a}},
        {"one side in common", {aFile, cFile}, {sharedLine(aFile, cFile, 1)}, {&c, &a, &a, &a, &a, &a}},
        {"three disks: each pair with the file used",
         {aFile, bFile, cFile},
         {sharedLine(aFile, bFile, 3), sharedLine(aFile, cFile, 1), sharedLine(bFile, cFile, 1)},
         {&c, &b, &b, &b, &a, &a}},
        {"a capture's stream files are one line", {aFile, streams}, {sharedLine(aFile, streamSet, 4)},
         {&b, &b, &b, &b, &a, &a}},
        {"the same file twice is no clash", {aFile, aFile}, {}, {&a, &a, &a, &a, &a, &a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--quiet", "-O", dir.file("disk.trd")};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "TRD: Image saved, 3 track(s), 2 side(s).\n");
        EXPECT_EQ(lines(run.err), c.lines);
        EXPECT_TRUE(readFileBytes(dir.file("disk.trd")) == trdImage(c.sides));
    }

    // A folder of two disks: the one listed last is used.
    const std::string folder = dir.file("two");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(aFile, folder + "/a.kvt");
    std::filesystem::copy_file(bFile, folder + "/b.kvt");
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) listed.push_back(folder + "/" + entry.path().filename().string());
    const bool bLast = listed.back().ends_with("b.kvt");
    const RunResult run = runSpinripBinary({"-O", dir.file("disk.trd"), folder});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lines(run.err), std::vector<std::string>{sharedLine(listed[0], listed[1], 4)});
    const std::vector<const DiskRecipe*> sides =
        bLast ? std::vector<const DiskRecipe*>{&b, &b, &b, &b, &a, &a} : std::vector<const DiskRecipe*>(6, &a);
    EXPECT_TRUE(readFileBytes(dir.file("disk.trd")) == trdImage(sides));
}

TEST(OneDiskPerImage, AStreamFileGivenAloneBringsItsCapture)
{
    TempDir dir;
    const std::string streams = dir.file("streams");
    std::filesystem::create_directory(streams);
    writeKryoFluxDisk(streams, disk(3, 1));
    // Another dump in the folder is no part of the capture.
    ASSERT_TRUE(writeDiskFile(streams + "/other.kvt", disk(2, 2)));
    const std::string member = streams + "/track02.1.raw";
    const std::vector<uint8_t> memberBytes = readFileBytes(member);
    const auto stream = [&](const char* name) { return streams + "/" + name; };
    const std::string whole = "KryoFlux: File " + stream("track00.0.raw") +
                              " is one of 6 stream files in its folder; all 6 are loaded.";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> err;
    };
    const Case cases[] = {
        {"alone", {stream("track00.0.raw")}, 0, "UDI: Image saved, 3 track(s), 2 side(s).\n", {whole}},
        {"-T narrows the set, the file given too",
         {"-T", "0-1", stream("track02.0.raw")},
         0,
         "UDI: Image saved, 2 track(s), 2 side(s).\n",
         {"KryoFlux: File " + stream("track02.0.raw") +
          " is one of 6 stream files in its folder; the 4 that -T and -S select are loaded."}},
        {"-T and -S select only the file given", {"-T", "0", "-S", "0", stream("track00.0.raw")}, 0,
         "UDI: Image saved, 1 track(s), 1 side(s).\n", {}},
        {"several files given", {stream("track00.0.raw"), stream("track00.1.raw")}, 0,
         "UDI: Image saved, 1 track(s), 2 side(s).\n", {}},
        {"--quiet drops the line", {"--quiet", stream("track00.0.raw")}, 0,
         "UDI: Image saved, 3 track(s), 2 side(s).\n", {}},
        {"an image over a file of the set is refused",
         {"-o", "udi", "-O", member, stream("track00.0.raw")},
         1,
         "",
         {"Output file " + member + " is the input file " + member + ", so nothing is written."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        if (c.status == 0) args.insert(args.begin(), {"-O", dir.file("disk.udi")});
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(lines(run.err), c.err);
    }
    EXPECT_TRUE(readFileBytes(member) == memberBytes);
}

}  // namespace
