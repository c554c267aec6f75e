// The image and the report never land on an input or on each other, and a
// write either completes or leaves the earlier file exactly as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

using Listing = std::map<std::string, std::vector<uint8_t>>;

// Every entry below the directory with its bytes (a link's own target text
// for a link, nothing for a directory), so that a test sees any file that
// was changed, added or left behind.
Listing listing(const std::string& directory)
{
    Listing entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string relative = entry.path().lexically_relative(directory).string();
        if (entry.is_symlink()) {
            const std::string target = std::filesystem::read_symlink(entry.path()).string();
            entries[relative + " ->"] = std::vector<uint8_t>(target.begin(), target.end());
        } else if (entry.is_regular_file()) {
            entries[relative] = readFileBytes(entry.path().string());
        } else {
            entries[relative + "/"] = {};
        }
    }
    return entries;
}

std::vector<uint8_t> oneSideDump()
{
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.flux.revolutions = 1;
    return kvtRecordBytes(diskTrackRecord(disk, 0, 0));
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(OutputSafety, OutputsOnTheInputsOrOnEachOtherAreRefused)
{
    TempDir dir;
    const std::string kvt = dir.file("a.kvt"), scp = dir.file("b.scp"), stream = dir.file("track00.0.raw");
    writeFileBytes(kvt, oneSideDump());
    writeFileBytes(scp, {'S', 'C', 'P', 0x19, 0x80, 0, 79, 0x03});
    writeFileBytes(stream, {0x0D, 0x02, 0x00, 0x00});
    ASSERT_EQ(::link(kvt.c_str(), dir.file("hard.kvt").c_str()), 0);
    ASSERT_EQ(::symlink("a.kvt", dir.file("soft.kvt").c_str()), 0);
    ::mkdir(dir.file("d").c_str(), 0755);
    writeFileBytes(dir.file("d/x.kvt"), oneSideDump());
    const std::string image = dir.file("out.udi"), missing = dir.file("missing.kvt");

    const auto outputLine = [](const std::string& output, const std::string& input) {
        return "Output file " + output + " is the input file " + input + ", so nothing is written.";
    };
    const auto reportLine = [](const std::string& report, const std::string& other, const char* kind) {
        return "Report file " + report + " is the " + kind + " file " + other + ", so nothing is written.";
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> err;
    };
    const Case cases[] = {
        {"the same path", {"-O", kvt, kvt}, {outputLine(kvt, kvt)}},
        {"another spelling", {"-O", dir.path() + "/./a.kvt", kvt}, {outputLine(dir.path() + "/./a.kvt", kvt)}},
        {"through a directory that does not exist",
         {"-O", dir.file("nowhere/../a.kvt"), kvt},
         {outputLine(dir.file("nowhere/../a.kvt"), kvt)}},
        {"a link to it, through a directory that does not exist",
         {"-O", dir.file("nowhere/../soft.kvt"), kvt},
         {outputLine(dir.file("nowhere/../soft.kvt"), kvt)}},
        {"a hard link", {"-O", dir.file("hard.kvt"), kvt}, {outputLine(dir.file("hard.kvt"), kvt)}},
        {"a symbolic link", {"-O", dir.file("soft.kvt"), kvt}, {outputLine(dir.file("soft.kvt"), kvt)}},
        {"a file of an input directory, named as the listing forms it",
         {"-O", dir.file("d/x.kvt"), dir.file("d/")},
         {outputLine(dir.file("d/x.kvt"), dir.file("d//x.kvt"))}},
        {"the second input, after a missing one", {"-O", scp, missing, kvt, scp},
         {"Image loader: File/dir " + missing + " not found.", outputLine(scp, scp)}},
        {"a stream", {"-O", stream, stream}, {outputLine(stream, stream)}},
        {"the report on an input", {"--report", kvt, "-O", image, kvt}, {reportLine(kvt, kvt, "input")}},
        {"the report on the image", {"--report", image, "-O", image, kvt}, {reportLine(image, image, "output")}},
        {"the report on the image, neither existing yet",
         {"--report", dir.path() + "/d/../out.udi", "-O", image, kvt},
         {reportLine(dir.path() + "/d/../out.udi", image, "output")}},
    };
    const Listing before = listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With -o the names of dumps are not refused for their extension,
        // which would hide the clash.
        std::vector<std::string> args{"-o", "udi"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lines(run.err), c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(dir.path()), before);
    }

    // Without an image nothing is written, so a report named after an input
    // is only the usual notice; and a device takes both without harm.
    RunResult run = runSpinripBinary({"--report", kvt, kvt});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "No output file specified, so no report is written.\n");
    run = runSpinripBinary({"--report", "/dev/null", "-O", "/dev/null", kvt});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(listing(dir.path()), before);
}

// One system call as strace writes it: "PID name(arguments)   = result".
struct SystemCall {
    std::string name;
    std::vector<std::string> paths;  // of an open or a rename, in order
    long descriptor = -1;            // the first argument, when a number
    long result = -1;
};

std::vector<SystemCall> tracedCalls(const std::string& log)
{
    std::vector<SystemCall> calls;
    for (const std::string& line : lines(log)) {
        // strace pads the result to a column.
        const std::size_t open = line.find('('), equals = line.rfind(" = ");
        const std::size_t space = line.find(' ');
        if (open == std::string::npos || equals == std::string::npos || space > open) continue;
        const std::size_t close = line.rfind(')', equals);
        SystemCall call;
        call.name = line.substr(line.find_first_not_of(' ', space), open - line.find_first_not_of(' ', space));
        const std::string arguments = line.substr(open + 1, close - open - 1);
        // Only paths are wanted; the bytes a write shows may hold quotes.
        const bool takesPaths = call.name.starts_with("open") || call.name.starts_with("rename");
        for (std::size_t quote = arguments.find('"'); takesPaths && quote != std::string::npos;) {
            const std::size_t end = arguments.find('"', quote + 1);
            if (end == std::string::npos) break;
            call.paths.push_back(arguments.substr(quote + 1, end - quote - 1));
            quote = arguments.find('"', end + 1);
        }
        call.descriptor = std::strtol(arguments.c_str(), nullptr, 10);
        call.result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
        calls.push_back(std::move(call));
    }
    return calls;
}

// Whether the file was written to a temporary file beside it that was
// synced after its last write and only then renamed over it, and the
// directory synced after the rename, so that a crash leaves the earlier
// file or the whole new one.
::testing::AssertionResult syncedThenRenamed(const std::vector<SystemCall>& calls, const std::string& directory,
                                             const std::string& name)
{
    const std::string prefix = directory + "/." + name + ".";
    const auto isRename = [&](const SystemCall& call, const std::string& from) {
        return call.name.starts_with("rename") && call.paths.size() == 2 && call.paths[0] == from &&
               call.paths[1] == directory + "/" + name && call.result == 0;
    };
    const auto isSync = [](const SystemCall& call, long descriptor) {
        return (call.name == "fsync" || call.name == "fdatasync") && call.descriptor == descriptor && call.result == 0;
    };
    for (std::size_t opened = 0; opened < calls.size(); ++opened) {
        const SystemCall& open = calls[opened];
        if (!open.name.starts_with("open") || open.paths.empty() || !open.paths[0].starts_with(prefix)) continue;
        const long descriptor = open.result;
        bool synced = false;
        for (std::size_t k = opened + 1; k < calls.size(); ++k) {
            const SystemCall& call = calls[k];
            if (call.name.find("write") != std::string::npos && call.descriptor == descriptor) synced = false;
            if (isSync(call, descriptor)) synced = true;
            if (!isRename(call, open.paths[0])) continue;
            if (!synced) return ::testing::AssertionFailure() << name << " renamed into place unsynced";
            for (std::size_t after = k + 1; after < calls.size(); ++after) {
                const SystemCall& dir = calls[after];
                if (!dir.name.starts_with("open") || dir.paths.empty() || dir.paths[0] != directory) continue;
                for (std::size_t next = after + 1; next < calls.size(); ++next)
                    if (isSync(calls[next], dir.result)) return ::testing::AssertionSuccess();
            }
            return ::testing::AssertionFailure() << "the directory of " << name << " not synced after the rename";
        }
        return ::testing::AssertionFailure() << "the temporary file of " << name << " never renamed into place";
    }
    return ::testing::AssertionFailure() << "no temporary file beside " << name;
}

TEST(OutputSafety, ImageAndReportAreSyncedBeforeTheyAreRenamedIntoPlace)
{
    const std::string strace = "/usr/bin/strace";
    if (!fileExists(strace)) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    writeFileBytes(dir.file("disk.kvt"), oneSideDump());
    const std::string log = dir.file("calls.log");
    const RunResult run = runSpinripBinaryThrough(
        // LeakSanitizer cannot run under ptrace; a sanitized build must not
        // fail here for that.
        {strace, "-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log, "-e",
         "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync,rename,renameat,renameat2"},
        {"-O", dir.file("disk.udi"), "--report", dir.file("report.json"), dir.file("disk.kvt")});
    const std::vector<uint8_t> logged = readFileBytes(log);
    const std::vector<SystemCall> calls = tracedCalls(std::string(logged.begin(), logged.end()));
    if (run.status != 0 && calls.empty()) GTEST_SKIP() << "strace cannot trace here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // The files are written where their names resolve to.
    const std::string directory = std::filesystem::canonical(dir.path()).string();
    EXPECT_TRUE(syncedThenRenamed(calls, directory, "disk.udi"));
    EXPECT_TRUE(syncedThenRenamed(calls, directory, "report.json"));
}

// An earlier image is replaced whole: it keeps its mode, a link to it stays
// a link, and no temporary file stays beside it.
TEST(OutputSafety, ReplacedImagesKeepTheirModeAndLinks)
{
    TempDir dir;
    const std::string dump = dir.file("disk.kvt");
    writeFileBytes(dump, oneSideDump());
    ASSERT_EQ(runSpinripBinary({"-O", dir.file("fresh.udi"), dump}).status, 0);
    const std::vector<uint8_t> image = readFileBytes(dir.file("fresh.udi"));
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    EXPECT_EQ(modeOf(dir.file("fresh.udi")), 0666 & ~umaskNow);

    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeFileBytes(dir.file("old.udi"), old);
    ::chmod(dir.file("old.udi").c_str(), 0604);
    writeFileBytes(dir.file("target.udi"), old);
    ASSERT_EQ(::symlink("target.udi", dir.file("link.udi").c_str()), 0);
    ASSERT_EQ(::symlink("later.udi", dir.file("dangling.udi").c_str()), 0);
    for (const char* name : {"old.udi", "link.udi", "dangling.udi"}) {
        SCOPED_TRACE(name);
        const RunResult run = runSpinripBinary({"-O", dir.file(name), dump});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "UDI: Image saved, 1 track(s), 1 side(s).\n");
    }
    EXPECT_EQ(modeOf(dir.file("old.udi")), 0604u);
    Listing expected = {{"disk.kvt", oneSideDump()}, {"fresh.udi", image},          {"old.udi", image},
                        {"target.udi", image},        {"link.udi ->", {}},         {"later.udi", image},
                        {"dangling.udi ->", {}}};
    const std::string target = "target.udi", later = "later.udi";
    expected["link.udi ->"].assign(target.begin(), target.end());
    expected["dangling.udi ->"].assign(later.begin(), later.end());
    EXPECT_EQ(listing(dir.path()), expected);
}

// Standard output redirected to a file is a regular file like any other:
// replaced whole, so a failure half way cannot destroy it, and the summary
// goes to standard error, where it cannot land inside the image.
TEST(OutputSafety, StandardOutputFileIsReplacedWhole)
{
    TempDir dir;
    writeFileBytes(dir.file("disk.kvt"), oneSideDump());
    ASSERT_EQ(runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")}).status, 0);
    const std::vector<uint8_t> image = readFileBytes(dir.file("disk.udi"));

    const RunResult run = runSpinripBinary({"-O", "/dev/stdout", dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(image.begin(), image.end()));
    EXPECT_EQ(run.err, "UDI: Image saved, 1 track(s), 1 side(s).\n");
    EXPECT_EQ(listing(dir.path()), (Listing{{"disk.kvt", oneSideDump()}, {"disk.udi", image}}));

    const RunResult both = runSpinripBinary({"-O", "/dev/stdout", "--report", "-", dir.file("disk.kvt")});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "Report cannot go to standard output: the image is written there.\n");
}

// A write that stops part way, as on a full disk, leaves the earlier image
// as it was and no temporary file.
TEST(OutputSafety, FailedWriteLeavesTheEarlierImage)
{
    TempDir dir;
    writeFileBytes(dir.file("disk.kvt"), oneSideDump());
    writeFileBytes(dir.file("disk.udi"), {'o', 'l', 'd'});
    const Listing before = listing(dir.path());

    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit small = {4096, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // SIGXFSZ keeps its default action, which would end the run unseen.
    const RunResult run = runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err), std::vector<std::string>{"UDI: Cannot write output file " + dir.file("disk.udi") +
                                                       ": it exceeds the file size limit (ulimit -f)."});
    EXPECT_EQ(listing(dir.path()), before);
}

// No temporary file can be made where the directory is not writable: the
// image there stays as it was. Run as a user whom file modes bind (root
// writes into any directory).
TEST(OutputSafety, ReadOnlyDirectoryKeepsItsImage)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    writeFileBytes(dir.file("disk.kvt"), oneSideDump());
    ::chmod(dir.file("disk.kvt").c_str(), 0644);
    const std::string images = dir.file("images");
    ::mkdir(images.c_str(), 0755);
    writeFileBytes(images + "/disk.udi", {'o', 'l', 'd'});
    ::chmod((images + "/disk.udi").c_str(), 0666);  // the image is writable, only its directory is not
    ::chmod(images.c_str(), 0555);
    const Listing before = listing(dir.path());

    const std::optional<RunResult> unprivileged =
        runSpinripBinaryUnprivileged({"-O", images + "/disk.udi", dir.file("disk.kvt")});
    if (!unprivileged) GTEST_SKIP() << "running as root, with no unprivileged user to run as";
    const RunResult& run = *unprivileged;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err), std::vector<std::string>{"UDI: Cannot create output file " + images + "/disk.udi"});
    EXPECT_EQ(listing(dir.path()), before);
}

}  // namespace
