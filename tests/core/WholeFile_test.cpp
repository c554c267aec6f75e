#include "core/WholeFile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

// Names in the directory that start with the prefix.
std::vector<std::string> namesStartingWith(const std::string& directory, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix)) names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

sighandler_t currentHandler(int signal)
{
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// A signal that ends the run during the write removes the temporary file
// and ends the run as the signal does; the image is the earlier one or the
// whole new one, never a part. The writer is stopped as soon as its
// temporary file shows, so the signal arrives while it writes.
TEST(WholeFile, SignalsThatEndTheRunDuringTheWriteLeaveNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.file("disk.udi");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const std::vector<uint8_t> image(64u << 20, 0xA5);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal));
        writeFileBytes(target, old);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The signals that dump core would otherwise write the image's
            // memory into the test's folder.
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            writeWholeFile(target, image.data(), image.size());
            for (;;) ::pause();
        }
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = !namesStartingWith(dir.path(), ".disk.udi.").empty();
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ::kill(writer, SIGSTOP);
        ::kill(writer, signal);
        ::kill(writer, SIGCONT);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(seen);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(namesStartingWith(dir.path(), ".disk"), std::vector<std::string>{});
        const std::vector<uint8_t> after = readFileBytes(target);
        EXPECT_TRUE(after == old || after == image) << after.size() << " bytes";
    }
}

// The temporary name adds 8 bytes to the name; the longest name a folder
// takes is still written, through a shorter temporary one.
TEST(WholeFile, TheLongestNamesAreWritten)
{
    TempDir dir;
    const uint8_t bytes[] = {1, 2, 3};
    for (const std::size_t length : {std::size_t(247), std::size_t(248), std::size_t(NAME_MAX)}) {
        const std::string name = dir.file(std::string(length, 'n'));
        EXPECT_EQ(writeWholeFile(name, bytes, sizeof bytes), WriteResult::Written) << length;
        EXPECT_EQ(readFileBytes(name), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    }
    EXPECT_EQ(namesStartingWith(dir.path(), ".n"), std::vector<std::string>{});
}

// Content made piece by piece (pieces smaller and larger than the blocks the
// writer gathers, and ones that fill a block exactly) is the file's content
// in the order it was put; a device that takes nothing fails the write.
TEST(WholeFile, StreamedContentIsWrittenInOrder)
{
    TempDir dir;
    std::vector<std::string> pieces;
    std::string whole;
    uint32_t seed = 1;
    for (const std::size_t size : {1, 7, 65535, 1, 65536, 200000, 3, 65534, 2, 0, 65536}) {
        std::string piece(size, '\0');
        for (char& c : piece) c = char((seed = seed * 1103515245u + 12345u) >> 16);
        pieces.push_back(piece);
        whole += piece;
    }
    const auto produce = [&](ByteSink& sink) {
        for (const std::string& piece : pieces) sink.put(piece);
    };
    ASSERT_EQ(writeWholeFile(dir.file("streamed"), produce), WriteResult::Written);
    const std::vector<uint8_t> written = readFileBytes(dir.file("streamed"));
    EXPECT_TRUE(std::string(written.begin(), written.end()) == whole) << written.size() << " of " << whole.size();
    EXPECT_EQ(namesStartingWith(dir.path(), ".streamed"), std::vector<std::string>{});
    if (fileExists("/dev/full")) {
        EXPECT_EQ(writeWholeFile("/dev/full", produce), WriteResult::CannotWrite);
    }
}

// Once the write is over, SIGINT and SIGTERM do what they did before it:
// a handler left behind would remove a stale name on a later signal.
TEST(WholeFile, SignalHandlingIsRestoredAfterTheWrite)
{
    TempDir dir;
    const uint8_t bytes[] = {1, 2, 3};
    const sighandler_t terminate = currentHandler(SIGTERM);
    const sighandler_t previous = signal(SIGINT, SIG_IGN);
    EXPECT_EQ(writeWholeFile(dir.file("a"), bytes, sizeof bytes), WriteResult::Written);
    EXPECT_EQ(currentHandler(SIGINT), SIG_IGN);
    signal(SIGINT, previous);
    EXPECT_EQ(currentHandler(SIGTERM), terminate);
    EXPECT_EQ(writeWholeFile(dir.file("missing/a"), bytes, sizeof bytes), WriteResult::CannotCreate);
    EXPECT_EQ(currentHandler(SIGTERM), terminate);
    EXPECT_EQ(readFileBytes(dir.file("a")), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

}  // namespace
