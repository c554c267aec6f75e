#pragma once

#include <optional>
#include <string>

// What the emulator's own floppy code made of an image: it read readable of
// the total sectors that the image's ID fields name. output holds
// everything the checker printed, for a failure message; total is 0 when
// it printed no result (the emulator could not open the image, say).
struct FuseResult {
    unsigned readable = 0;
    unsigned total = 0;
    std::string output;
};

// Runs the shared fusecheck tool on a UDI image. Its driver is
// $FUSECHECK_DRIVER when set, else the one its build script makes (or
// finds already made), once per test process. Nothing when the tool cannot
// run on this machine: the caller skips (fails in CI, see SharedFolder.h). With otherPath, the sectors are
// those the UDI holds and are read from the other image (TRD, DSK, ...).
std::optional<FuseResult> runFuseCheck(const std::string& udiPath, const std::string& otherPath = {});

// Whether the fusecheck tool is beside the project at all (../shared): a
// missing tool is a missing shared folder, which CI must not hide, while a
// tool that cannot build its driver here (no Debian source package to
// fetch, say) is only a machine that cannot run it.
bool fuseCheckPresent();
