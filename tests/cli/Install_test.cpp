#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The values an option takes, as the program lists them when given one it
// does not know: "...; -i takes kvt, raw or trd."
std::vector<std::string> takenValues(const std::string& option)
{
    const std::string err = runSpinripBinary({option, "zzz", "disk"}).err;
    const std::size_t start = err.find(" takes ");
    std::vector<std::string> values;
    if (start == std::string::npos) return values;
    std::istringstream words(err.substr(start + 7, err.rfind('.') - start - 7));
    for (std::string word; words >> word;) {
        if (word.back() == ',') word.pop_back();
        if (word != "or") values.push_back(word);
    }
    return values;
}

// Whether text holds value as a word of its own.
bool holdsWord(const std::string& text, const std::string& value)
{
    const auto partOfWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 1)) {
        const bool before = at > 0 && partOfWord(text[at - 1]);
        const bool after = at + value.size() < text.size() && partOfWord(text[at + value.size()]);
        if (!before && !after) return true;
    }
    return false;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The README's row of the table of options that starts with this cell.
std::string readmeRow(const std::string& firstCell)
{
    const std::string readme = fileText(SPINRIP_SOURCE_DIR "/README.md");
    const std::size_t at = readme.find("\n| " + firstCell + " |");
    return at == std::string::npos ? std::string() : readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
}

// Every format -i and -o take, as the program's own registry lists them, is
// named by --help, the manual page made of it, the README's row of the
// option, and offered by the completion: a format added to the registry
// alone fails here.
TEST(Install, EveryFormatOfTheFormatOptionsIsDocumented)
{
    const std::string help = runSpinripBinary({"--help"}).out;
    const std::string page = SPINRIP_BUILD_DIR "/spinrip.1";
    const bool pageBuilt = std::filesystem::exists(page);
    const std::string manual = pageBuilt ? fileText(page) : std::string();
    for (const char* option : {"-i", "-o"}) {
        SCOPED_TRACE(option);
        const std::vector<std::string> values = takenValues(option);
        ASSERT_GE(values.size(), 9u);
        int status = 0;
        const std::string completion = commandOutput(
            "bash -c 'source \"" SPINRIP_SOURCE_DIR "/completion/spinrip.bash\"; COMP_WORDS=(spinrip " +
                std::string(option) + " \"\"); COMP_CWORD=2; _spinrip; echo \"${COMPREPLY[*]}\"' 2>&1",
            status);
        const std::string row = readmeRow(std::string("`") + option + " fmt`");
        ASSERT_FALSE(row.empty());
        for (const std::string& value : values) {
            EXPECT_TRUE(holdsWord(help, value)) << value << " not in --help";
            if (pageBuilt) {
                EXPECT_TRUE(holdsWord(manual, value)) << value << " not in the manual page";
            }
            EXPECT_TRUE(holdsWord(completion, value)) << value << " not offered by the completion";
            EXPECT_NE(row.find(std::string("`").append(value).append("`")), std::string::npos) << value << " not in the README's row";
        }
    }
}

}  // namespace
