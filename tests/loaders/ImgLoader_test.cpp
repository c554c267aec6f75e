#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

class InputDiscoveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        good = dir.file("good.kvt");
        writeKvtFile(good, {KvtRecord{.revolutions = {{100, 150}}, .tail = {}}});
        junk = dir.file("junk.bin");
        writeFileBytes(junk, {'K', 'V', 'T'});
    }

    TempDir dir;
    std::string good;
    std::string junk;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

TEST_F(InputDiscoveryTest, PathsFilesAndLoaders)
{
    const std::string missing = dir.file("missing.kvt");
    const std::string empty = dir.file("empty");
    writeFileBytes(empty, {});
    const std::string emptyDir = dir.file("emptydir");
    ::mkdir(emptyDir.c_str(), 0755);
    ::mkdir((emptyDir + "/sub").c_str(), 0755);
    const std::string fifo = dir.file("fifo");
    ::mkfifo(fifo.c_str(), 0644);
    const std::string notFound = "Image loader: File/dir " + missing + " not found.\n";
    const Case cases[] = {
        {"missing path among good ones", {missing, good}, 0, notFound},
        {"only missing paths", {missing, missing}, 1, notFound + notFound + "Image loader: No input files found.\n"},
        {"directory holding only a subdirectory", {emptyDir}, 1, "Image loader: No input files found.\n"},
        {"a FIFO is dropped silently", {fifo, good}, 0, ""},
        {"short and empty files", {junk, empty}, 1,
         "Auto loader: Unknown file format " + junk + "\nAuto loader: Unknown file format " + empty +
             "\nImage loader: No tracks loaded.\n"},
        {"placeholder loader refuses each file", {"-i", "adf", good, junk}, 1,
         "ADF loader isn't implemented yet.\nADF loader isn't implemented yet.\nImage loader: No tracks loaded.\n"},
        {"raw placeholder", {"-i", "raw", good}, 1,
         "RAW loader isn't implemented yet.\nImage loader: No tracks loaded.\n"},
        {"mfm placeholder", {"-i", "mfm", good}, 1,
         "MFM loader isn't implemented yet.\nImage loader: No tracks loaded.\n"},
        {"-i kvt skips the probe", {"-i", "kvt", junk}, 1, "Image loader: No tracks loaded.\n"},
        {"-i kvt reads a good dump", {"-i", "kvt", good}, 0, ""},
    };
    for (const Case& c : cases) {
        const RunResult result = runSpinripBinary(c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
}

TEST_F(InputDiscoveryTest, DirectoryEntriesKeepTheSeparatorAsFormed)
{
    // Only the junk file fails, and its path shows the doubled separator.
    const RunResult result = runSpinripBinary({dir.path() + "/"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Auto loader: Unknown file format " + dir.path() + "//junk.bin\n");
}

TEST_F(InputDiscoveryTest, UnreadableFileIsSkippedSilently)
{
    ::chmod(good.c_str(), 0);
    if (::access(good.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
    const RunResult result = runSpinripBinary({good});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Image loader: No tracks loaded.\n");
}

}  // namespace
