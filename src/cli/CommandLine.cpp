#include "cli/CommandLine.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "cli/Hooks.h"
#include "core/Messages.h"
#include "core/OptionValues.h"
#include "cli/Usage.h"
#include "loaders/Auto_Loader.h"
#include "cli/Formats.h"
#include "conversion/DiskConversion.h"
#include "conversion/DiskScan.h"
#include "core/WholeFile.h"

namespace {

constexpr const char* kOptionString = "i:o:O:T:S:a:hH:sr:m:w:f:l:";
constexpr const char* kOptionsWithArgument = "HOSTafilmorw";

// Long options return codes above any character, so they never collide
// with a short option.
enum LongOption {
    kBestRevolution = 256,
    kMerge,
    kReport,
    kPll,
    kAutoWindow,
    kQuiet,
    kScan,
    kHelp,
    kVersion,
};

const option kLongOptions[] = {
    {"best-revolution", no_argument, nullptr, kBestRevolution},
    {"merge", no_argument, nullptr, kMerge},
    {"report", required_argument, nullptr, kReport},
    {"pll", optional_argument, nullptr, kPll},
    {"auto-window", no_argument, nullptr, kAutoWindow},
    {"quiet", no_argument, nullptr, kQuiet},
    {"scan", no_argument, nullptr, kScan},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::optional<int> sideChoiceFor(const char* text, int& sideChoice)
{
    if (std::strcmp(text, "0") == 0)
        sideChoice = 0;
    else if (std::strcmp(text, "1") == 0)
        sideChoice = 1;
    else if (std::strcmp(text, "2") == 0 || std::strcmp(text, "both") == 0)
        sideChoice = 2;
    else {
        printError("Wrong side specified.");
        return 1;
    }
    return std::nullopt;
}

// "--pll=PHASE,PERIOD,BAND": three numbers, each gain in (0, 1] or [0, 1],
// the band in [0, 1); anything else is refused rather than guessed at.
bool parsePllSettings(const char* text, PllSettings& settings)
{
    float phase, period, band;
    char end;
    if (std::sscanf(text, "%f,%f,%f%c", &phase, &period, &band, &end) != 3) return false;
    if (!(phase > 0 && phase <= 1) || !(period >= 0 && period <= 1) || !(band >= 0 && band < 1)) return false;
    settings = PllSettings{phase, period, band};
    return true;
}

// What a handler may look at besides the option's value: the program's
// name for the usage text, the argument getopt has just read and the one
// it reads next.
struct OptionContext {
    const char* programName;
    const char* lastRead;
    const char* nextArgument;  // nullptr after the last argument
};

// "--pll 0.1,0.1,0.1" would otherwise run with the default clock and take
// the settings for an input path; a file of that name is still an input.
bool looksLikeMisplacedPllSettings(const char* argument)
{
    if (argument == nullptr) return false;
    struct stat status {};
    if (::stat(argument, &status) == 0) return false;
    float phase, period, band;
    char end;
    return std::sscanf(argument, "%f,%f,%f%c", &phase, &period, &band, &end) == 3;
}

// "--pll 0.1, 0.2, 0.3": the first setting and its comma, cut from the rest
// by a space; no file has such a name.
bool looksLikeSpacedPllSettings(const char* argument)
{
    if (argument == nullptr) return false;
    struct stat status {};
    if (::stat(argument, &status) == 0) return false;
    float phase;
    int consumed = 0;
    return std::sscanf(argument, "%f,%n", &phase, &consumed) == 1 && consumed > 0;
}

// Standard output is buffered, so only a flush tells whether the text got
// out; text that did not must not end with status 0.
int usageStatus()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    printError("Cannot write to standard output.");
    return 1;
}

std::optional<int> handleLongOption(int option, const OptionContext& context, CommandLine& commandLine)
{
    ConvOptions& options = commandLine.options;
    switch (option) {
    case kBestRevolution: options.bestRevolution = true; return std::nullopt;
    case kMerge:
        options.mergeRevolutions = true;
        options.bestRevolution = true;
        return std::nullopt;
    case kReport:
        if (*optarg == '\0') {
            printError("Report file name is empty.");
            return 1;
        }
        options.reportFile = optarg;
        return std::nullopt;
    case kPll:
        options.usePll = true;
        if (optarg == nullptr && looksLikeMisplacedPllSettings(context.nextArgument)) {
            printError(std::string("Option --pll takes its settings after '=': --pll=") + context.nextArgument);
            return 1;
        }
        if (optarg == nullptr && looksLikeSpacedPllSettings(context.nextArgument)) {
            printError("Option --pll takes its settings after '=', with no spaces: --pll=P,F,B");
            return 1;
        }
        if (optarg != nullptr && !parsePllSettings(optarg, options.pll)) {
            printError("Wrong PLL settings specified.");
            return 1;
        }
        return std::nullopt;
    case kAutoWindow: options.autoWindow = true; return std::nullopt;
    case kQuiet: options.quiet = true; return std::nullopt;
    case kScan: options.scan = true; return std::nullopt;
    case kHelp:
        printUsage(context.programName);
        printLongUsage();
        return usageStatus();
    case kVersion:
        printVersion();
        return usageStatus();
    default: return std::nullopt;
    }
}

// optopt is 0 only for a long option getopt does not know, and the argument
// that named it is the one just read.
std::optional<int> optionError(const OptionContext& context)
{
    if (optopt == 0) {
        const std::string argument = context.lastRead;
        printError("Unknown option " + argument.substr(0, argument.find('=')) + ". Try '-h' for help.");
    } else if (optopt == kReport) {
        printError("Option --report requires an argument.");
    } else if (optopt >= 256) {
        // The only other fault getopt finds in a known long option: a value
        // given to one that takes none (--quiet=1).
        for (const option& known : kLongOptions) {
            if (known.name != nullptr && known.val == optopt)
                printError(std::string("Option --") + known.name + " takes no value. Try '-h' for help.");
        }
    } else if (optopt > 0 && optopt < 256 && std::strchr(kOptionsWithArgument, optopt) != nullptr) {
        printError(std::string("Option -") + char(optopt) + " requires an argument.");
    } else {
        printUsage(context.programName);
    }
    return 1;
}

// Handles one option as soon as getopt returns it; an exit status ends the
// run at once, so options after an error or -h are never examined.
std::optional<int> handleOption(int option, const OptionContext& context, CommandLine& commandLine)
{
    ConvOptions& options = commandLine.options;
    switch (option) {
    case 'i':
        options.inputFormat = optarg;
        commandLine.loader = loaderForFormat(options.inputFormat);
        if (!commandLine.loader) {
            printError("Unknown input format " + options.inputFormat + "; -i takes " + inputFormatNames() + ".");
            return 1;
        }
        return std::nullopt;
    case 'o':
        options.outputFormat = optarg;
        commandLine.saver = writerForFormat(options.outputFormat);
        if (!commandLine.saver) {
            printError("Unknown output format " + options.outputFormat + "; -o takes " + outputFormatNames() + ".");
            return 1;
        }
        return std::nullopt;
    case 'O':
        // An unset shell variable must not turn a conversion into a check.
        if (*optarg == '\0') {
            printError("Output file name is empty.");
            return 1;
        }
        options.outputFile = optarg;
        return std::nullopt;
    case 'T':
        checkTrackList(optarg);
        commandLine.trackListText = optarg;
        return std::nullopt;
    case 'S': return sideChoiceFor(optarg, commandLine.sideChoice);
    case 'a': options.optionA = optarg; return std::nullopt;
    case 'h': printUsage(context.programName); return usageStatus();
    case 'H': options.optionH = optarg; return std::nullopt;
    case 's': options.optionS = 1; return std::nullopt;
    case 'r': options.revolution = readRevolution(optarg); return std::nullopt;
    // Reserved: -m and -l take a value that changes nothing.
    case 'm':
    case 'l': return std::nullopt;
    case 'w':
        options.bitWindow = readBitWindow(optarg);
        options.windowGiven = true;
        // A negative window has no meaning for the conversion; 0 and the
        // non-finite values keep their defined result (no cells at all).
        if (options.bitWindow < 0) {
            printError("Bit window cannot be negative.");
            return 1;
        }
        return std::nullopt;
    case 'f': options.forcedSampleRate = readSampleRate(optarg); return std::nullopt;
    case '?': return optionError(context);
    default: return handleLongOption(option, context, commandLine);
    }
}

// Checked before anything is loaded, so that a name no image can be written
// under costs no time. With -o the user has said what to write, and the
// name is theirs to choose.
bool refuseOutputName(const ConvOptions& options)
{
    if (options.outputFile.empty()) return false;
    struct stat status {};
    if (::stat(options.outputFile.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        printError("Output file " + options.outputFile + " is a directory.");
        return true;
    }
    if (options.outputFormat.empty() && namesUnwrittenFormat(options.outputFile)) {
        printError("Output file " + options.outputFile + ": ." + fileExtension(options.outputFile) +
                   " images are not written; name it " + outputExtensions() + ".");
        return true;
    }
    return false;
}

void runHooks(const ConvOptions& options, TrackTable& table)
{
    if (!options.optionA.empty()) optionAHook(options, table);
    if (!options.optionH.empty()) optionHHook(options, table);
    if (options.optionS) optionSHook(options, table);
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, CommandLine& commandLine)
{
    const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    commandLine.loader = std::make_unique<Auto_Loader>(inputFormats());
    commandLine.saver = std::make_unique<Auto_Saver>();
    opterr = 0;
    int option;
    while ((option = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr)) != -1) {
        const OptionContext context{programName, argv[optind - 1], optind < argc ? argv[optind] : nullptr};
        if (std::optional<int> status = handleOption(option, context, commandLine)) return status;
    }
    for (int index = optind; index < argc; ++index) commandLine.options.inputFiles.emplace_back(argv[index]);
    return std::nullopt;
}

int runSpinrip(int argc, char** argv)
{
    CommandLine commandLine;
    if (std::optional<int> status = parseCommandLine(argc, argv, commandLine)) return *status;
    ConvOptions& options = commandLine.options;
    if (options.inputFiles.empty()) {
        printError("No input files specified. Try '-h' for help.");
        return 1;
    }
    if (refuseOutputName(options)) return 1;
    options.parseTrackSelection(commandLine.trackListText, commandLine.sideChoice);
    if (options.scan) {
        if (!options.outputFile.empty() || !options.outputFormat.empty()) {
            printError("Option --scan writes no image, so it takes no -O or -o.");
            return 1;
        }
        commandLine.saver = std::make_unique<ScanSaver>();
    }
    // Both would go to one stream, the report's text inside the image.
    if (options.reportFile == "-" && !options.outputFile.empty() && isStandardOutput(options.outputFile)) {
        printError("Report cannot go to standard output: the image is written there.");
        return 1;
    }

    // The table holds 512 owning slots; on the heap, like every object the
    // run owns, and alive until the program ends.
    auto table = std::make_unique<TrackTable>();
    commandLine.saver->prepare(options);
    commandLine.loader->keepRevolutions(revolutionsRead(options, *commandLine.saver));
    if (!commandLine.loader->load(options, *table)) return 1;
    runHooks(options, *table);
    if (options.outputFile.empty() && !options.scan) {
        // Nothing is decoded without an image, so there is nothing to report.
        if (!options.reportFile.empty()) {
            printNote("No output file specified, so no report is written.", options.quiet);
        }
        return 0;
    }
    return convertDisk(options, *table, *commandLine.saver) ? 0 : 1;
}
