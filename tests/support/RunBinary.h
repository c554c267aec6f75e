#pragma once

#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the built spinrip with these arguments (argv[0] is "spinrip" unless
// programName says otherwise) and captures both streams. extraEnvironment
// holds "NAME=value" entries added to the inherited environment. With a
// stdoutPath, standard output goes to that existing file or device (such
// as /dev/full) instead, and out stays empty. A non-zero openFileLimit
// caps the descriptors the program may hold open at once, so that a leak
// shows after a few dozen files.
RunResult runSpinripBinary(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment = {},
                           const std::string& programName = "spinrip", const std::string& stdoutPath = {},
                           unsigned openFileLimit = 0);

// Runs another program (a path) with these arguments and captures both
// streams.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args);

// Splits captured text into lines (without their newlines).
std::vector<std::string> lines(const std::string& text);
