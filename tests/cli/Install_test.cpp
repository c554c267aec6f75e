#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Formats.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

// Runs a shell command and returns its standard output; status receives its
// exit status.
std::string commandOutput(const std::string& command, int& status)
{
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST(Version, NamesTheProgramAndTheBuiltVersion)
{
    const RunResult run = runSpinripBinary({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("spinrip ") + SPINRIP_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// What a packager gets from cmake --install: the program, a manual page that
// man renders with the options in it, and the bash completion.
TEST(Install, PutsTheProgramItsManualPageAndCompletionUnderThePrefix)
{
    TempDir prefix;
    int status = 0;
    commandOutput("cmake --install '" SPINRIP_BUILD_DIR "' --prefix '" + prefix.path() + "' >/dev/null 2>&1", status);
    ASSERT_EQ(status, 0);
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(prefix.file("bin/spinrip")));
    EXPECT_TRUE(fs::exists(prefix.file("share/bash-completion/completions/spinrip")));

    const std::string page = prefix.file("share/man/man1/spinrip.1");
    if (!fs::exists(page)) GTEST_SKIP() << "no manual page was built (help2man is missing)";
    const std::string text = commandOutput("MANPAGER=cat PAGER=cat MANWIDTH=100 man -l '" + page + "' 2>&1", status);
    EXPECT_EQ(status, 0) << text;
    for (const char* expected : {"spinrip", "--merge", "--report", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
}

// The words of a list, in order: the registries' "a, b or c" and the
// completion's "a b c" alike.
std::vector<std::string> sortedWords(const std::string& list)
{
    std::istringstream in(list);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        if (word == "or") continue;
        if (word.ends_with(',')) word.pop_back();
        words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    return words;
}

// The completion offers what the registries hold, so that a format added to
// them and not to the completion is caught.
TEST(Install, CompletionOffersTheFormatsOfTheFormatOptions)
{
    int status = 0;
    const std::string words = commandOutput(
        "bash -c 'source \"" SPINRIP_SOURCE_DIR "/completion/spinrip.bash\"; COMP_WORDS=(spinrip -o \"\"); "
        "COMP_CWORD=2; _spinrip; echo \"${COMPREPLY[*]}\"' 2>&1",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sortedWords(words), sortedWords(outputFormatNames()));
    const std::string inputs = commandOutput(
        "bash -c 'source \"" SPINRIP_SOURCE_DIR "/completion/spinrip.bash\"; COMP_WORDS=(spinrip -i \"\"); "
        "COMP_CWORD=2; _spinrip; echo \"${COMPREPLY[*]}\"' 2>&1",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sortedWords(inputs), sortedWords(inputFormatNames()));
}

}  // namespace
