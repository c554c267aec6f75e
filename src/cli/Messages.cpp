#include "cli/Messages.h"

#include <cstdio>

namespace {

void writeLine(std::FILE* stream, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void printError(std::string_view line) { writeLine(stderr, line); }

void printOutput(std::string_view line) { writeLine(stdout, line); }
