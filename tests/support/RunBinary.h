#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
    uint64_t peakKiB = 0;  // the most memory the process held at once, for a run it made itself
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

// Runs the built spinrip through a program that runs the command given
// after its own arguments (a tracer, a change of user): launcher[0] is its
// path, then its arguments, then spinrip's path and args.
RunResult runSpinripBinaryThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& args);

// Runs the built spinrip as a user whom file modes bind: the tests' own
// user when it is not root, else "nobody" through setpriv or runuser.
// Nothing when the tests run as root and neither that user nor either
// command is at hand. The files the run is to reach must be open to that
// user (a TempDir's folder is its creator's alone).
std::optional<RunResult> runSpinripBinaryUnprivileged(const std::vector<std::string>& args);

// Runs another program (a path) with these arguments and captures both
// streams.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args);

// Splits captured text into lines (without their newlines).
std::vector<std::string> lines(const std::string& text);
