#include "support/RunBinary.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TempDir.h"

extern char** environ;

#ifndef SPINRIP_BINARY_PATH
#error "SPINRIP_BINARY_PATH must name the built spinrip"
#endif

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

RunResult runCaptured(const char* program, std::vector<std::string> argv,
                      const std::vector<std::string>& extraEnvironment, const std::string& stdoutPath,
                      unsigned openFileLimit = 0)
{
    TempDir streams;
    const std::string outPath = stdoutPath.empty() ? streams.file("out") : stdoutPath;
    const std::string errPath = streams.file("err");

    std::vector<std::string> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) envp.emplace_back(*entry);
    envp.insert(envp.end(), extraEnvironment.begin(), extraEnvironment.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     stdoutPath.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(envp);
    // The child inherits the limit at its start; ours is put back at once.
    rlimit ownLimit{};
    ::getrlimit(RLIMIT_NOFILE, &ownLimit);
    if (openFileLimit != 0) {
        rlimit lowered = ownLimit;
        lowered.rlim_cur = std::min<rlim_t>(openFileLimit, ownLimit.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    pid_t pid;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argvPointers.data(), envPointers.data());
    if (openFileLimit != 0) ::setrlimit(RLIMIT_NOFILE, &ownLimit);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + program);

    int waitStatus = 0;
    rusage usage{};
    ::wait4(pid, &waitStatus, 0, &usage);
    RunResult result;
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.peakKiB = uint64_t(usage.ru_maxrss);
    if (stdoutPath.empty()) result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

}  // namespace

RunResult runSpinripBinary(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                           const std::string& programName, const std::string& stdoutPath, unsigned openFileLimit)
{
    std::vector<std::string> argv = {programName};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(SPINRIP_BINARY_PATH, std::move(argv), extraEnvironment, stdoutPath, openFileLimit);
}

RunResult runSpinripBinaryThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = launcher;
    argv.push_back(SPINRIP_BINARY_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(launcher.front().c_str(), std::move(argv), {}, {});
}

std::optional<RunResult> runSpinripBinaryUnprivileged(const std::vector<std::string>& args)
{
    if (::geteuid() != 0) return runSpinripBinary(args);
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
    const std::string uid = std::to_string(nobody->pw_uid), gid = std::to_string(nobody->pw_gid);
    if (::access("/usr/bin/setpriv", X_OK) == 0)
        return runSpinripBinaryThrough(
            {"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups", "--"}, args);
    for (const char* runuser : {"/usr/sbin/runuser", "/sbin/runuser"}) {
        if (::access(runuser, X_OK) == 0) return runSpinripBinaryThrough({runuser, "-u", "nobody", "--"}, args);
    }
    return std::nullopt;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(program.c_str(), std::move(argv), {}, {});
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}
