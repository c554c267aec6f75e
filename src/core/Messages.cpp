#include "core/Messages.h"

#include <cstdio>

namespace {

bool writeLine(std::FILE* stream, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // The error flag stays set, so a failure of any part of the line shows.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

}  // namespace

void printError(std::string_view line) { writeLine(stderr, line); }

void printNote(std::string_view line, bool quiet)
{
    if (!quiet) writeLine(stderr, line);
}

bool printOutput(std::string_view line) { return writeLine(stdout, line); }
