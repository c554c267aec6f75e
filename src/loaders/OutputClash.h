#pragma once

#include <string>
#include <vector>

#include "core/ConvOptions.h"

// True, with the one line that says why, when the image or the report would
// be written over one of the input files or over each other. Two names are
// the same file when they stat to the same device and inode, or when they
// resolve to the same absolute path (which also catches a name that does
// not exist yet but would end up on an input).
bool refuseOutputClash(const std::vector<std::string>& inputFiles, const ConvOptions& options);
