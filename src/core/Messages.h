#pragma once

#include <string_view>

// Every diagnostic is one line: the text, a newline, and a flush, so that
// lines from different components interleave in the order they were written.
void printError(std::string_view line);

// Findings, warnings and hints: lines that inform but end nothing and
// refuse nothing. A quiet run (--quiet) drops them and keeps its errors.
void printNote(std::string_view line, bool quiet);

// The few lines meant for standard output (the image summary). Returns
// false when the line could not be written (a full disk, say).
bool printOutput(std::string_view line);
