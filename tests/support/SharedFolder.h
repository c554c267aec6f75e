#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// What the tests take from ../shared beside the project: the sample
// captures and the emulator's floppy checker (see FuseCheck.h). Where it is
// missing, a test that needs it is skipped; in CI (the environment variable
// CI set) the folder is always there, so its absence fails the test instead
// of hiding it among the skips.

#ifndef SPINRIP_SAMPLES_DIR
#error "SPINRIP_SAMPLES_DIR must name the folder of the sample captures"
#endif

inline std::string samplePath(const std::string& relative) { return std::string(SPINRIP_SAMPLES_DIR) + "/" + relative; }

inline bool samplesPresent(const std::string& relative) { return std::filesystem::exists(samplePath(relative)); }

inline bool sharedFolderRequired() { return std::getenv("CI") != nullptr; }

// Skips the test when `available` is false, saying `missing`; fails it
// there in CI.
#define SKIP_UNLESS_SHARED(available, missing)                                             \
    do {                                                                                   \
        if (!(available)) {                                                                \
            if (sharedFolderRequired()) FAIL() << (missing) << " (CI is set, so it must be there)"; \
            GTEST_SKIP() << (missing);                                                     \
        }                                                                                  \
    } while (false)

// For a test that needs fusecheck's result: skipped where the tool is
// there but cannot run, as SKIP_UNLESS_SHARED where it is missing.
#define SKIP_UNLESS_FUSE(result)                                                            \
    do {                                                                                    \
        if (!(result)) {                                                                    \
            if (fuseCheckPresent()) GTEST_SKIP() << "fusecheck cannot run on this machine"; \
            SKIP_UNLESS_SHARED(false, "fusecheck absent");                                  \
        }                                                                                   \
    } while (false)
