// A damaged dump is named in one line and contributes nothing, while the
// other dumps of the run are still converted.
#include <gtest/gtest.h>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

TEST(DamagedDumps, CutKvtFileIsNamedAndTheOthersStillLoad)
{
    DiskRecipe disk;
    disk.tracks = 3;
    disk.sides = 1;
    disk.flux.revolutions = 1;
    TempDir dir;
    const std::string good = dir.file("track0.kvt"), damaged = dir.file("tracks1-2.kvt"), image = dir.file("out.udi");
    writeKvtFile(good, {diskTrackRecord(disk, 0, 0)});

    // A whole record for track 1, then track 2 cut short: were anything of
    // the file loaded, the image would hold a second track.
    std::vector<uint8_t> bytes = kvtRecordBytes(diskTrackRecord(disk, 1, 0));
    const std::size_t second = bytes.size();
    appendBytes(bytes, kvtRecordBytes(diskTrackRecord(disk, 2, 0)));
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"in the header", second + 6},
        {"in the counts", second + 13},
        {"in the samples", bytes.size() - 1},
    };
    const std::string line = "KVT: record truncated in file " + damaged + "\n";
    for (const auto& c : cases) {
        writeFileBytes(damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.size)));
        for (const char* format : {"", "kvt"}) {
            std::vector<std::string> args = {"-O", image, good, damaged};
            if (*format != 0) args.insert(args.begin(), {"-i", format});
            RunResult result = runSpinripBinary(args);
            EXPECT_EQ(result.status, 0) << c.name << format;
            EXPECT_EQ(result.err, line) << c.name << format;
            EXPECT_EQ(result.out, "UDI: Image saved, 1 track(s), 1 side(s).\n") << c.name << format;
        }
        const RunResult alone = runSpinripBinary({damaged});
        EXPECT_EQ(alone.status, 1) << c.name;
        EXPECT_EQ(alone.err, line + "Image loader: No tracks loaded.\n") << c.name;
    }
}

}  // namespace
