#include "support/FuseCheck.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/RunBinary.h"

#ifndef SPINRIP_FUSECHECK_BUILD
#error "SPINRIP_FUSECHECK_BUILD must name the folder the fusecheck driver is built in"
#endif

#ifndef SPINRIP_FUSECHECK_DIR
#error "SPINRIP_FUSECHECK_DIR must name the folder of the fusecheck tool"
#endif

namespace {

std::string toolPath(const char* name) { return std::string(SPINRIP_FUSECHECK_DIR) + "/" + name; }

// In this build tree by default, so that no other build or checkout
// rebuilds the driver under a running test.
std::string buildDirectory()
{
    if (const char* dir = std::getenv("FUSECHECK_DIR"); dir != nullptr && *dir != '\0') return dir;
    return SPINRIP_FUSECHECK_BUILD;
}

// Test processes run side by side; the lock keeps them from compiling into
// the same folder at once.
std::optional<std::string> buildDriver()
{
    const std::string dir = buildDirectory();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const int lock = ::open((dir + "/build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return std::nullopt;
    ::flock(lock, LOCK_EX);
    const RunResult build = runProgram(toolPath("build.sh"), {dir});
    ::close(lock);
    const std::vector<std::string> printed = lines(build.out);
    if (build.status != 0 || printed.empty()) return std::nullopt;
    return printed.back();
}

std::optional<std::string> locateDriver()
{
    if (::access(toolPath("fusecheck").c_str(), X_OK) != 0) return std::nullopt;
    if (const char* driver = std::getenv("FUSECHECK_DRIVER"); driver != nullptr && *driver != '\0') {
        if (::access(driver, X_OK) != 0) return std::nullopt;
        return driver;
    }
    return buildDriver();
}

}  // namespace

std::optional<FuseResult> runFuseCheck(const std::string& udiPath, const std::string& otherPath)
{
    static const std::optional<std::string> driver = locateDriver();
    if (!driver) return std::nullopt;
    std::vector<std::string> args{"--driver", *driver};
    if (!otherPath.empty()) args.push_back("--like");
    args.push_back(udiPath);
    if (!otherPath.empty()) args.push_back(otherPath);
    const RunResult run = runProgram(toolPath("fusecheck"), args);
    FuseResult result;
    result.output = run.out + run.err;
    for (const std::string& line : lines(run.out)) {
        unsigned readable = 0, total = 0;
        char end = 0;
        if (std::sscanf(line.c_str(), "fuse: readable %u of %u sectors%c", &readable, &total, &end) == 2) {
            result.readable = readable;
            result.total = total;
        }
    }
    return result;
}

bool fuseCheckPresent() { return ::access(toolPath("fusecheck").c_str(), X_OK) == 0; }
