// The output file's name says what is written: each writer's extensions in
// any case choose it, the extension of an image format that is not written
// is refused before anything is loaded, and so is a directory.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

const std::string kWritten = ".udi, .adf, .img, .ima, .trd, .dsk, .edsk, .hfe, .scp, .imd, .ssd, .dsd or .atr";

TEST(OutputNames, TheExtensionChoosesTheWriterOrIsRefused)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 1;
    disk.flux.revolutions = 1;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    const std::string folder = dir.file("images.img");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

    struct Case {
        std::string outputName;
        std::vector<std::string> options;
        // The prefix of the writer's last line (its summary, or the ADF
        // writer's refusal of a disk of IBM sectors), or the run's one line.
        std::string expected;
    };
    const std::string refusal = " images are not written; name it " + kWritten + ".";
    const Case cases[] = {
        {"disk.udi", {}, "UDI: "},
        {"DISK.UDI", {}, "UDI: "},
        {"disk.adf", {}, "ADF: "},
        {"Disk.Adf", {}, "ADF: "},
        {"disk.img", {}, "IMG: "},
        {"DISK.IMG", {}, "IMG: "},
        {"disk.ima", {}, "IMG: "},
        {"DISK.IMA", {}, "IMG: "},
        {"disk.trd", {}, "TRD: "},
        {"DISK.TRD", {}, "TRD: "},
        {"disk.dsk", {}, "DSK: "},
        {"DISK.DSK", {}, "DSK: "},
        {"disk.edsk", {}, "DSK: "},
        {"DISK.EDSK", {}, "DSK: "},
        // No extension, or one of no image format: today's UDI.
        {"disk", {}, "UDI: "},
        {"disk.v2", {}, "UDI: "},
        {"images.img/disk", {}, "UDI: "},
        // -o says what to write, whatever the name.
        {"disk.img", {"-o", "dsk"}, "DSK: "},
        {"disk.hfe", {"-o", "udi"}, "UDI: "},
        {"disk.hfe", {}, "HFE: "},
        {"DISK.HFE", {}, "HFE: "},
        {"disk.scp", {}, "SCP: "},
        {"disk.imd", {}, "IMD: "},
        // Formats the program reads or knows of but does not write.
        {"track00.0.raw", {}, "Output file " + dir.file("track00.0.raw") + ": .raw" + refusal},
        {"disk.st", {}, "Output file " + dir.file("disk.st") + ": .st" + refusal},
        {"disk.mfm", {}, "Output file " + dir.file("disk.mfm") + ": .mfm" + refusal},
        {"disk.Kvt", {}, "Output file " + dir.file("disk.Kvt") + ": .kvt" + refusal},
        {"images.img", {}, "Output file " + folder + " is a directory."},
        {"images.img", {"-o", "img"}, "Output file " + folder + " is a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputName);
        const std::string output = dir.file(c.outputName);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-O", output, dir.file("disk.kvt")});
        const RunResult run = runSpinripBinary(args);
        if (c.expected.ends_with(": ")) {
            const std::string last = lines(run.out.empty() ? run.err : run.out).back();
            EXPECT_TRUE(last.starts_with(c.expected)) << last;
            EXPECT_EQ(run.status, c.expected == "ADF: " ? 1 : 0) << run.err;
            ::unlink(output.c_str());
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.expected + "\n");
        if (output != folder) {
            EXPECT_FALSE(fileExists(output));
        }
    }

    // Refused before the inputs are looked at: a missing input is not named.
    const RunResult run = runSpinripBinary({"-O", dir.file("disk.ipf"), dir.file("missing.kvt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err), std::vector<std::string>{"Output file " + dir.file("disk.ipf") + ": .ipf" + refusal});
}

}  // namespace
