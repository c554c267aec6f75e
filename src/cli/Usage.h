#pragma once

// The usage text on standard output; programName exactly as invoked.
void printUsage(const char* programName);
