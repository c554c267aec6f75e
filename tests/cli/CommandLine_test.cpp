#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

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

const std::string kNoInput = "No input files specified. Try '-h' for help.\n";
// The last line of a conversion of the dump below, which holds no sector.
const std::string kBlank =
    "UDI: No sector was read on any track side; the flux of no track side shows MFM structure, so the disk may be "
    "blank.\n";

std::string unknownInputLine(const std::string& format)
{
    return "Unknown input format " + format + "; -i takes kvt, raw, mfm, hfe, adf, dsk, udi, imd, img or trd.\n";
}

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
        {"error before help wins", {"-i", "xyz", "-h"}, 1, "", unknownInputLine("xyz")},
        {"help before error wins", {"-h", "-i", "xyz"}, 0, kUsage, ""},
        {"input format is case-sensitive", {"-i", "KVT", dump}, 1, "", unknownInputLine("KVT")},
        {"unknown output format", {"-o", "UDI", dump}, 1, "",
         "Unknown output format UDI; -o takes udi, adf, img, trd, dsk, hfe, hfe3, scp, imd, ssd, dsd, atr or auto.\n"},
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
        {"unknown long option is named", {"--frobnicate", dump}, 1, "", "Unknown option --frobnicate. Try '-h' for help.\n"},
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

// The lines of the text that start with the prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines(text))
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// The name of the option a line starts with after its prefix: "--pll[=P,F,B]" gives "pll".
std::string optionName(const std::string& line, std::size_t prefix)
{
    return line.substr(prefix, line.find_first_of(" [=`", prefix) - prefix);
}

// The words in backquotes that are plain lower-case names.
std::set<std::string> quotedNames(const std::string& text)
{
    std::set<std::string> names;
    for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string word = text.substr(open + 1, close - open - 1);
        if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
            names.insert(word);
        open = close;
    }
    return names;
}

// The formats the help names for -o or -i: those of its line in the short
// text, "(udi, adf, img)", and those the long text adds, "also: trd (TR-DOS), dsk (...)".
std::set<std::string> helpFormats(const std::string& help, const std::string& option, const std::string& also)
{
    std::set<std::string> formats;
    const std::string shortLine = linesStartingWith(help, "  " + option + " fmt").at(0);
    std::string list = shortLine.substr(shortLine.find('(') + 1);
    list = list.substr(0, list.find(')'));
    std::string longLine = linesStartingWith(help, also).at(0).substr(also.size());
    longLine = longLine.substr(0, longLine.find(';'));
    for (const std::string& part : {list, longLine}) {
        std::istringstream items(part);
        for (std::string item; std::getline(items, item, ',');) {
            std::istringstream words(item);
            std::string word;
            words >> word;
            formats.insert(word);
        }
    }
    return formats;
}

// The long help is the short one and more: it lists every long option the
// README documents, and each option it lists is one the program takes; the
// formats it names for -o and -i are those the README documents, and the
// program takes each of them.
TEST_F(CommandLineTest, LongHelpListsWhatTheProgramTakes)
{
    const RunResult shortHelp = runSpinripBinary({"-h"});
    const RunResult help = runSpinripBinary({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    ASSERT_TRUE(help.out.starts_with(shortHelp.out));
    ASSERT_GT(help.out.size(), shortHelp.out.size());

    const std::vector<uint8_t> readmeBytes = readFileBytes(SPINRIP_SOURCE_DIR "/README.md");
    const std::string readme(readmeBytes.begin(), readmeBytes.end());
    std::set<std::string> listed, documented;
    for (const std::string& line : linesStartingWith(help.out, "  --")) {
        const std::string name = optionName(line, 4);
        listed.insert(name);
        // An option shown with a value in capitals (--report FILE) is given one.
        std::vector<std::string> args = {"--" + name};
        const std::size_t after = 4 + name.size();
        if (after + 1 < line.size() && line[after] == ' ' && std::isupper(static_cast<unsigned char>(line[after + 1])))
            args.push_back(dir.file("value"));
        args.push_back(dump);
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
        EXPECT_EQ(run.err.find("Unknown option"), std::string::npos) << line;
    }
    for (const std::string& line : linesStartingWith(readme, "| `--")) documented.insert(optionName(line, 5));
    ASSERT_FALSE(documented.empty());
    for (const std::string& name : documented) EXPECT_EQ(listed.count(name), 1u) << "--" << name << " is not listed";

    struct Format {
        const char* option;
        const char* also;
        const char* refusal;
    };
    for (const Format& f : {Format{"-o", "Output formats for -o also: ", "Unknown output format."},
                            Format{"-i", "Input formats for -i also: ", "Unknown input format."}}) {
        SCOPED_TRACE(f.option);
        const std::set<std::string> formats = helpFormats(help.out, f.option, f.also);
        EXPECT_EQ(formats, quotedNames(linesStartingWith(readme, std::string("| `") + f.option + " fmt` |").at(0)));
        for (const std::string& format : formats)
            EXPECT_EQ(runSpinripBinary({f.option, format, dump}).err.find(f.refusal), std::string::npos) << format;
    }
}

// Each of these mistakes once ran as if the option had been typed right, or
// with nothing said.
TEST_F(CommandLineTest, MistakesAreNamed)
{
    const std::string image = dir.file("out.udi");
    const Case cases[] = {
        {"empty output name", {"-O", "", dump}, 1, "", "Output file name is empty.\n"},
        {"empty report name", {"--report", "", "-O", image, dump}, 1, "", "Report file name is empty.\n"},
        {"window with a comma", {"-w", "0,000002", dump}, 0, "", "Option -w value 0,000002 is not a number, taken as 0.\n"},
        {"window with a unit", {"-w", "2us", dump}, 0, "", "Option -w value 2us is not a number, taken as 2.\n"},
        {"window shown as the float used", {"-w", "1.5e-6s", dump}, 0, "",
         "Option -w value 1.5e-6s is not a number, taken as 1.5e-06.\n"},
        {"empty window", {"-w", "", dump}, 0, "", "Option -w value \"\" is not a number, taken as 0.\n"},
        {"window text, then its refusal", {"-w", "-2x", dump}, 1, "",
         "Option -w value -2x is not a number, taken as -2.\nBit window cannot be negative.\n"},
        {"rate not a number", {"-f", "abc", dump}, 0, "", "Option -f value abc is not a sample rate, taken as 0.\n"},
        {"negative rate", {"-f", "-1", dump}, 0, "", "Option -f value -1 is not a sample rate, taken as 4294967295.\n"},
        {"rate beyond 32 bits", {"-f", "5000000000", dump}, 0, "",
         "Option -f value 5000000000 is not a sample rate, taken as 705032704.\n"},
        {"revolution not a number, then the writer's refusal", {"-r", "abc", "-O", image, dump}, 1, "",
         "Option -r value abc is not a number, taken as 0.\nUDI: Cannot use all revolutions for this format.\n"},
        {"track list item by item", {"-T", "0,abc,5-x,,9-3,0-300,-5,1-5-9,40-79", dump}, 0, "",
         "Option -T value abc is not a track list, taken as 0.\n"
         "Option -T value 5-x is not a track list, taken as none.\n"
         "Option -T value \"\" is not a track list, taken as 0.\n"
         "Option -T value 9-3 is not a track list, taken as none.\n"
         "Option -T value 0-300 is not a track list, taken as 0-44.\n"
         "Option -T value -5 is not a track list, taken as 0-5.\n"
         "Option -T value 1-5-9 is not a track list, taken as 1-5.\n"},
        {"empty track list", {"-T", "", dump}, 0, "", "Option -T value \"\" is not a track list, taken as none.\n"},
        {"numbers as written say nothing",
         {"-w", "2e-6", "-f", "12000000", "-r", "1", "-T", "0,40-79,", "-O", image, dump}, 0,
         "UDI: Image saved, 1 track(s), 1 side(s).\n", "TracksAnalyser: No data found at track 0 side 0\n" + kBlank},
        {"warnings in option order, before an error", {"-w", "x", "-r", "y", "-i", "xyz", "-f", "z", dump}, 1, "",
         "Option -w value x is not a number, taken as 0.\nOption -r value y is not a number, taken as 0.\n" +
             unknownInputLine("xyz")},
        {"a revolution past 255 keeps its low 8 bits, said", {"-r", "257", "-O", image, dump}, 0,
         "UDI: Image saved, 1 track(s), 1 side(s).\n",
         "Option -r value 257 is not a revolution 0-255, taken as 1.\nTracksAnalyser: No data found at track 0 side 0\n" +
             kBlank},
        {"a value given to a long option that takes none", {"--merge=yes", dump}, 1, "",
         "Option --merge takes no value. Try '-h' for help.\n"},
        {"PLL settings cut by spaces", {"--pll", "0.1,", "0.1,", "0.1", dump}, 1, "",
         "Option --pll takes its settings after '=', with no spaces: --pll=P,F,B\n"},
        {"warnings before the missing input", {"-r", "y"}, 1, "",
         "Option -r value y is not a number, taken as 0.\n" + kNoInput},
        {"PLL settings after a space", {"--pll", "0.1,0.1,0.1", dump}, 1, "",
         "Option --pll takes its settings after '=': --pll=0.1,0.1,0.1\n"},
        {"out-of-range PLL settings after a space", {dump, "--pll", "0.5,0.02,1.5"}, 1, "",
         "Option --pll takes its settings after '=': --pll=0.5,0.02,1.5\n"},
        {"bare --pll before a path", {"--pll", dump}, 0, "", ""},
        {"unknown long option with a value", {"--frob=1", dump}, 1, "", "Unknown option --frob. Try '-h' for help.\n"},
        {"unique abbreviation", {"--m", dump}, 0, "", ""},
    };
    for (const Case& c : cases) {
        const RunResult result = runSpinripBinary(c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    std::filesystem::remove(image);
}

// A file that exists is an input whatever its name looks like.
TEST_F(CommandLineTest, ExistingFileNamedLikePllSettingsIsAnInput)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    writeKvtFile("0.1,0.1,0.1", {KvtRecord{.revolutions = {{100, 150, 200}}, .tail = {}}});
    const RunResult result = runSpinripBinary({"--pll", "0.1,0.1,0.1"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

// Text lost on its way to standard output fails the run; the image, being
// complete, stays.
TEST_F(CommandLineTest, LostStandardOutputFailsTheRun)
{
    struct stat status {};
    if (stat("/dev/full", &status) != 0 || !S_ISCHR(status.st_mode)) GTEST_SKIP() << "no /dev/full";
    const std::string image = dir.file("out.udi");
    const Case cases[] = {
        {"summary", {"-O", image, dump}, 1, "",
         "TracksAnalyser: No data found at track 0 side 0\nCannot write to standard output.\n" + kBlank},
        {"usage", {"-h"}, 1, "", "Cannot write to standard output.\n"},
        {"usage with the long options", {"--help"}, 1, "", "Cannot write to standard output.\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = runSpinripBinary(c.args, {}, "spinrip", "/dev/full");
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(image));
    ASSERT_TRUE(udi);
    EXPECT_EQ(udi->tracks.size(), 1u);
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

// Each spelling of -S loads the sides it names, read back from the image by
// the head its sectors' IDs carry.
TEST(SideSelection, EachValueLoadsTheSidesItNames)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.revolutions = 1;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    const struct {
        const char* side;
        int status;
        std::string out;
        std::string err;
        std::vector<uint8_t> headsPerRecord;
    } cases[] = {
        {"0", 0, "UDI: Image saved, 2 track(s), 1 side(s).\n", "", {0, 0}},
        {"2", 0, "UDI: Image saved, 2 track(s), 2 side(s).\n", "", {0, 1, 0, 1}},
        {"both", 0, "UDI: Image saved, 2 track(s), 2 side(s).\n", "", {0, 1, 0, 1}},
        // An image starts with side 0, which was not loaded.
        {"1", 1, "", "UDI: Track 0 side 0 absent.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-S ") + c.side);
        const std::string image = dir.file(std::string("disk-") + c.side + ".udi");
        const RunResult run = runSpinripBinary({"-S", c.side, "-O", image, dir.file("disk.kvt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (c.headsPerRecord.empty()) {
            EXPECT_FALSE(fileExists(image));
            continue;
        }
        const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(image));
        ASSERT_TRUE(udi);
        std::vector<uint8_t> heads;
        for (const UdiTrackData& track : udi->tracks) {
            const std::vector<ReadSector> sectors = readTrackSectors(track);
            ASSERT_EQ(sectors.size(), 16u);
            heads.push_back(sectors.front().head);
        }
        EXPECT_EQ(heads, c.headsPerRecord);
    }
}

}  // namespace
