#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

const std::string kUsage =
    "spinrip v1.0 alpha.\n"
    "\n"
    "Usage: spinrip [options] input_file [input_file [...]]\n"
    "\n"
    "Options:\n"
    "  -i fmt       input format (kvt, adf, raw, mfm)\n"
    "  -o fmt       output format (udi, adf, img)\n"
    "  -O filename  output image file name\n"
    "  -T tracks    load only specified tracks (ex.: 0,40-79)\n"
    "  -S sides     load only specified sides (0, 1 or 'both' (default))\n"
    "  -h           show this help\n"
    "  -r n         use revolution n (1 - default, 0 - all revolutions if possible)\n"
    "  -w n         set bit window time, sec (0.000002 for DD, 0.000001 for HD)\n"
    "  -f n         force sample rate, Hz\n";

const std::string kLongUsage =
    "\n"
    "Long options:\n"
    "  --best-revolution  use, per track side, the revolution with the most good sectors\n"
    "  --merge            also mend bad sectors from other revolutions that read them well\n"
    "  --report FILE      write a JSON report of the conversion ('-' for standard output)\n"
    "  --pll[=P,F,B]      decode with an adaptive clock (phase gain, period gain, band)\n"
    "  --auto-window      measure the bit window of every track side from its flux\n"
    "  --help             show this help with the long options\n"
    "  --version          show the name and version\n";

const std::string kNoInput = "No input files specified. Try '-h' for help.\n";

// A dump that loads: one track side with a little flux.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        dump = dir.file("dump.kvt");
        writeKvtFile(dump, {KvtRecord{.revolutions = {{100, 150, 200}}, .tail = {}}});
    }

    TempDir dir;
    std::string dump;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST_F(CommandLineTest, OptionsUsageAndErrors)
{
    const Case cases[] = {
        {"no arguments", {}, 1, "", kNoInput},
        {"help alone", {"-h"}, 0, kUsage, ""},
        {"help with inputs loads nothing", {"-h", "missing.kvt"}, 0, kUsage, ""},
        {"error before help wins", {"-i", "xyz", "-h"}, 1, "", "Unknown input format.\n"},
        {"help before error wins", {"-h", "-i", "xyz"}, 0, kUsage, ""},
        {"input format is case-sensitive", {"-i", "KVT", dump}, 1, "", "Unknown input format.\n"},
        {"unknown output format", {"-o", "UDI", dump}, 1, "", "Unknown output format.\n"},
        {"wrong side", {"-S", "3", dump}, 1, "", "Wrong side specified.\n"},
        {"side text is exact", {"-S", "Both", dump}, 1, "", "Wrong side specified.\n"},
        {"unknown option prints usage", {"-x", dump}, 1, kUsage, ""},
        {"missing argument", {dump, "-O"}, 1, "", "Option -O requires an argument.\n"},
        {"missing argument of -w", {"-w"}, 1, "", "Option -w requires an argument.\n"},
        {"options only", {"-r", "2"}, 1, "", kNoInput},
        {"load without output", {dump}, 0, "", ""},
        {"reserved options are accepted", {"-a", "x", "-H", "y", "-s", "-m", "7", "-l", "-9", dump}, 0, "", ""},
        {"double dash ends the options", {"--", "-h"}, 1, "", "Image loader: File/dir -h not found.\n"
                                                               "Image loader: No input files found.\n"},
        {"negative window is refused", {"-w", "-0.000002", dump}, 1, "", "Bit window cannot be negative.\n"},
        {"--help adds the long options", {"--help"}, 0, kUsage + kLongUsage, ""},
        {"unknown long option prints usage", {"--frobnicate", dump}, 1, kUsage, ""},
        {"--report needs a file", {dump, "--report"}, 1, "", "Option --report requires an argument.\n"},
        {"long options load normally", {"--merge", "--pll", "--auto-window", dump}, 0, "", ""},
        {"PLL settings in range", {"--pll=0.5,0.02,0.1", dump}, 0, "", ""},
        {"PLL settings out of range", {"--pll=0.5,0.02,1.5", dump}, 1, "", "Wrong PLL settings specified.\n"},
        {"PLL settings malformed", {"--pll=fast", dump}, 1, "", "Wrong PLL settings specified.\n"},
        {"the first error ends the run", {"-S", "7x", "-S", "1", dump}, 1, "", "Wrong side specified.\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = runSpinripBinary(c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

TEST_F(CommandLineTest, UsageNamesTheProgramAsInvoked)
{
    const RunResult result = runSpinripBinary({"-h"}, {}, "./bin/odd name");
    EXPECT_EQ(lines(result.out).at(2), "Usage: ./bin/odd name [options] input_file [input_file [...]]");
}

TEST_F(CommandLineTest, PathsMayPrecedeOptionsUnlessPosixlyCorrect)
{
    // With permutation the trailing -x is an option (usage, status 1); in
    // POSIX mode the options end at the path, so -x is an input path.
    EXPECT_EQ(runSpinripBinary({dump, "-x"}).out, kUsage);
    const RunResult posix = runSpinripBinary({dump, "-x"}, {"POSIXLY_CORRECT=1"});
    EXPECT_EQ(posix.status, 0);
    EXPECT_EQ(posix.err, "Image loader: File/dir -x not found.\n");
}

}  // namespace
