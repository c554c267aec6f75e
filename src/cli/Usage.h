#pragma once

// The usage text on standard output; programName exactly as invoked.
void printUsage(const char* programName);

// The long options, printed after the usage text by --help.
void printLongUsage();

// The name and the version the program was built as, for --version.
void printVersion();
