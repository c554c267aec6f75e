// Times two commands in pairs, A then B, over and over, as CPU time (user
// plus system, the kernel's own accounting of each finished child), so the
// benchmark scripts can quote ratios that hold on a noisy machine: a pair
// runs close together in time, so drift in the machine's speed moves both.
//
// Usage: spinrip_pairs PAIRS COMMAND_A... -- COMMAND_B...
// Prints one line: the median CPU seconds of A and of B, the median, lowest
// and highest ratio A/B over the pairs, and A's largest peak memory in KiB.
// Each command's output is discarded; a command that fails stops the run.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Usage {
    double cpuSeconds = 0;
    long peakKib = 0;
};

bool run(const std::vector<char*>& command, Usage& usage)
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(command[0], command.data());
        _exit(127);
    }
    int status = 0;
    rusage used{};
    if (wait4(child, &status, 0, &used) != child) return false;
    usage.cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                       double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    usage.peakKib = used.ru_maxrss;
    // A conversion that refuses its input (exit 1) is still a timing: the
    // hostile cases of the scripts are meant to be refused.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("Usage: spinrip_pairs PAIRS COMMAND_A... -- COMMAND_B...\n", stderr);
        return 2;
    }
    const int pairs = std::atoi(argv[1]);
    std::vector<char*> a;
    std::vector<char*> b;
    std::vector<char*>* into = &a;
    for (int i = 2; i < argc; ++i) {
        if (into == &a && std::string(argv[i]) == "--") {
            into = &b;
            continue;
        }
        into->push_back(argv[i]);
    }
    if (pairs < 1 || a.empty() || b.empty()) {
        std::fputs("spinrip_pairs: give a positive count and two commands separated by --\n", stderr);
        return 2;
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    std::vector<double> cpuA, cpuB, ratios;
    long peakA = 0;
    // One run of each first, not counted, so both start from a warm cache.
    for (int i = -1; i < pairs; ++i) {
        Usage first, second;
        const bool ranA = run(a, first);
        if (!ranA || !run(b, second)) {
            std::fprintf(stderr, "spinrip_pairs: %s failed\n", ranA ? b[0] : a[0]);
            return 1;
        }
        if (i < 0) continue;
        cpuA.push_back(first.cpuSeconds);
        cpuB.push_back(second.cpuSeconds);
        ratios.push_back(second.cpuSeconds > 0 ? first.cpuSeconds / second.cpuSeconds : 0);
        peakA = std::max(peakA, first.peakKib);
    }
    std::printf("%.4f %.4f %.3f %.3f %.3f %ld\n", median(cpuA), median(cpuB), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                peakA);
    return 0;
}
