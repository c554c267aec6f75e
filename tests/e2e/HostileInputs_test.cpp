// Inputs chosen to break the tool: each must end in its defined message and
// exit status, with no crash, no hang and no partial image left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/Sanitizers.h"
#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

class HostileInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        DiskRecipe disk;
        disk.tracks = 1;
        disk.sides = 1;
        disk.flux.revolutions = 1;
        writeKvtFile(track0, {diskTrackRecord(disk, 0, 0)});
    }

    RunResult convert(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-O", image});
        return runSpinripBinary(args);
    }

    TempDir dir;
    std::string track0 = dir.file("track0.kvt");
    std::string image = dir.file("out.udi");
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

const std::string kNoData = "TracksAnalyser: No data found at track 0 side 0\n";
const std::string kEmpty = "UDI: No sector was read on any track side; ";
const std::string kBlank = kNoData + kEmpty + "the flux of no track side shows MFM structure, so the disk may be blank.\n";
// A window that reads nothing gets the one the flux shows.
const std::string kAdvice = "the flux shows a cell of about 2e-06 s: try --auto-window or -w 0.000002.\n";
std::string noDataHint(const std::string& window)
{
    return kNoData + "Hint: no sectors were found with a bit window of " + window + " s; " + kAdvice + kEmpty + kAdvice;
}
const std::string kSaved = "UDI: Image saved, 1 track(s), 1 side(s).\n";

TEST_F(HostileInputTest, ExtremeWindowsRatesAndRevolutions)
{
    const std::string tooManyCells = "UDI: Track 0 side 0 needs too many bit cells at this bit window.\n";
    const Case cases[] = {
        {"window 0 gives no cells", {"-w", "0", track0}, 0, noDataHint("0")},
        {"window 1e-30 is refused", {"-w", "1e-30", track0}, 1, tooManyCells},
        {"window 1e30 gives no cells", {"-w", "1e30", track0}, 0, noDataHint("1e+30")},
        {"window nan gives no cells", {"-w", "nan", track0}, 0, noDataHint("nan")},
        {"window inf gives no cells", {"-w", "inf", track0}, 0, noDataHint("inf")},
        {"window -inf is refused", {"-w", "-inf", track0}, 1, "Bit window cannot be negative.\n"},
        {"rate 1 Hz is refused", {"-f", "1", track0}, 1, tooManyCells},
        {"rate 0xFFFFFFFF gives no cells", {"-f", "-1", track0}, 0,
         "Option -f value -1 is not a sample rate, taken as 4294967295.\n" + kNoData + kEmpty +
             "the flux shows MFM structure: check the sample rate given with -f.\n"},
        {"revolution 0", {"-r", "0", track0}, 1, "UDI: Cannot use all revolutions for this format.\n"},
        {"revolution 256 is 0", {"-r", "256", track0}, 1,
         "Option -r value 256 is not a revolution 0-255, taken as 0.\nUDI: Cannot use all revolutions for this format.\n"},
        {"revolution 2 of 1", {"-r", "2", track0}, 1, "UDI: Requested revolution does not exist for Track 0 side 0.\n"},
        {"revolution 255 of 1", {"-r", "255", track0}, 1,
         "UDI: Requested revolution does not exist for Track 0 side 0.\n"},
        {"revolution 257 is 1", {"-r", "257", track0}, 0, "Option -r value 257 is not a revolution 0-255, taken as 1.\n"},
    };
    for (const Case& c : cases) {
        ::unlink(image.c_str());
        const RunResult result = convert(c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, c.status == 0 ? kSaved : "") << c.name;
        EXPECT_EQ(fileExists(image), c.status == 0) << c.name;
    }
}

TEST_F(HostileInputTest, ManyEmptyRevolutions)
{
    const std::string dump = dir.file("empty-revolutions.kvt");
    writeKvtFile(dump, {KvtRecord{.revolutions = std::vector<std::vector<uint8_t>>(255), .tail = {}}});
    for (const char* revolution : {"1", "255"}) {
        const RunResult result = convert({"-r", revolution, dump});
        EXPECT_EQ(result.status, 0) << revolution;
        EXPECT_EQ(result.err, kBlank) << revolution;
        // A record of no bytes: type and a zero length.
        EXPECT_EQ(readFileBytes(image).size(), 16u + 3u + 4u);
    }
}

// An HxC MFM image of sides as long as one may be, every cell a transition:
// each side's flux is eight times its cells.
std::vector<uint8_t> allTransitionsMfm(unsigned tracks)
{
    constexpr std::size_t kHeader = 19, kEntry = 11, kTrackBytes = 1 << 20;
    const unsigned sides = 2 * tracks;
    std::vector<uint8_t> image(kHeader + kEntry * sides, 0);
    const auto putLe = [&](std::size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) image[at + std::size_t(i)] = uint8_t(value >> (8 * i));
    };
    const char signature[] = "HXCMFM";
    std::copy(signature, signature + sizeof signature, image.begin());
    putLe(7, tracks, 2);
    image[9] = 2;
    putLe(12, 250, 2);
    putLe(15, kHeader, 4);
    for (unsigned i = 0; i < sides; ++i) {
        const std::size_t entry = kHeader + kEntry * i;
        putLe(entry, i / 2, 2);
        image[entry + 2] = uint8_t(i % 2);
        putLe(entry + 3, kTrackBytes, 4);
        putLe(entry + 7, image.size() + kTrackBytes * i, 4);
    }
    image.resize(image.size() + kTrackBytes * sides, 0xFF);
    return image;
}

TEST_F(HostileInputTest, CellImagesTakeTheMemoryOfOneSideAtATime)
{
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own memory hides the run's";
    // Holding every side's flux at once would take some 48 MiB here.
    const std::string mfm = dir.file("all-transitions.mfm");
    writeFileBytes(mfm, allTransitionsMfm(3));
    const uint64_t boundKiB = (6 + 24) * 1024;
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-o", "hfe", mfm}, 1},  // refused at its first side, as no track of that length fits
        {{"--merge", "--report", dir.file("report.html"), "-o", "adf", mfm}, 0},
    };
    for (const auto& c : cases) {
        const RunResult result = convert(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << result.err;
        EXPECT_LE(result.peakKiB, boundKiB) << c.args[0];
    }
}

TEST_F(HostileInputTest, SideTooLongForATrackRecord)
{
    // A bit window of 0.1 us turns one 200 ms revolution into some 2 million
    // cells, far more bytes than a record's 16-bit length can hold: a byte
    // is framed at least every 16 cells, so that is known before framing.
    for (const char* merge : {"-s", "--merge"}) {
        const RunResult result = convert({merge, "-w", "0.0000001", track0});
        EXPECT_EQ(result.status, 1) << merge;
        EXPECT_EQ(result.err.rfind("UDI: Track 0 side 0 decodes to at least 12", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(" bytes, more than a track record can hold.\n"), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(image)) << merge;
    }
}

TEST_F(HostileInputTest, HostilePathsAmongTheInputs)
{
    const std::string loop = dir.file("loop");
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The directory holds the loop and the FIFO too: both are skipped
    // silently there; given by name, the loop is "not found" and the FIFO,
    // which would block the run or never end, is named.
    const RunResult result = runSpinripBinary({loop, fifo, dir.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Image loader: File/dir " + loop + " not found.\nImage loader: " + fifo +
                              " is not a regular file or folder, skipped.\n");
}

TEST_F(HostileInputTest, OutputThatCannotBeWritten)
{
    const std::string directory = dir.file("out.udi.d");
    ::mkdir(directory.c_str(), 0755);
    RunResult result = runSpinripBinary({"-O", directory, track0});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Output file " + directory + " is a directory.\n");
    EXPECT_EQ(result.out, "");

    result = runSpinripBinary({"-O", "/dev/full", track0});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "UDI: Cannot write output file /dev/full\n");
    EXPECT_EQ(result.out, "");
    struct stat status;
    ASSERT_EQ(::stat("/dev/full", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Under a limit of 16 open descriptors, a file left open per input shows
// long before the 64th.
TEST_F(HostileInputTest, DirectoryOfManyFilesKeepsNoneOpen)
{
    const std::string many = dir.file("many");
    ::mkdir(many.c_str(), 0755);
    for (int i = 0; i < 64; ++i)
        writeKvtFile(many + "/" + std::to_string(i) + ".kvt",
                     {KvtRecord{.track = uint8_t(i % 256), .side = uint8_t(i % 2), .revolutions = {{100, 150}},
                                .tail = {}}});
    const RunResult result = runSpinripBinary({many}, {}, "spinrip", {}, 16);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

}  // namespace
