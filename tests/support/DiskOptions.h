#pragma once

#include <getopt.h>

#include <string>
#include <vector>

#include "support/DiskSynth.h"

// The command-line options that describe a generated disk (format, size,
// drive imperfections, seed), shared by the tools that build disks so that
// they read them alike.

// Short option letters, to be followed by each tool's own.
constexpr const char* kDiskShortOptions = "t:s:l:r:f:j:e:w:p:v:S:";

// The usage lines of those options.
extern const char* const kDiskOptionsHelp;

// The long options of the disk, then the tool's own, then the terminator.
std::vector<option> diskLongOptions(std::vector<option> toolOptions);

enum class DiskOptionResult { Applied, Invalid, NotADiskOption };

// Applies one option returned by getopt_long to the disk.
DiskOptionResult applyDiskOption(int option, const char* argument, DiskRecipe& disk);

// getopt_long that applies the disk's own options itself: returns the next
// option that belongs to the tool, '?' for an unknown option or a bad disk
// value, and -1 at the end.
int nextToolOption(int argc, char** argv, const std::string& shortOptions, const std::vector<option>& longOptions,
                   DiskRecipe& disk);

// The sizes a generated disk can have; sets the format's cell time.
bool finishDiskRecipe(DiskRecipe& disk, unsigned maxRevolutions);
