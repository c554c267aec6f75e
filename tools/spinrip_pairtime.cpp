// Times two commands in pairs - A, B, A, B ... - as CPU time (user plus
// system) of each finished child, taken from the kernel's accounting in
// microseconds, and prints the A/B ratio of each pair's times as median,
// minimum and maximum, with A's median CPU seconds and largest peak memory.
// Pairing keeps the ratio meaningful while the machine's speed drifts.
//
// Usage: spinrip_pairtime PAIRS A-COMMAND... -- B-COMMAND...
// Output (one line): median min max a_median_seconds a_peak_kib
// A command alone (no "--"): its CPU seconds and peak, median min max.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

struct Usage {
    double seconds = 0;  // user + system
    long peakKib = 0;
};

// Runs the command with its output thrown away; nothing when it cannot run.
bool run(char** argv, Usage& usage)
{
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage resources{};
    while (::wait4(child, &status, 0, &resources) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return false;
    usage.seconds = double(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                    double(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
    usage.peakKib = resources.ru_maxrss;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("Usage: spinrip_pairtime PAIRS A-COMMAND... [-- B-COMMAND...]\n", stderr);
        return 2;
    }
    const int pairs = std::atoi(argv[1]);
    std::vector<char*> a, b;
    bool second = false;
    for (int i = 2; i < argc; ++i) {
        if (!second && std::strcmp(argv[i], "--") == 0) {
            second = true;
            continue;
        }
        (second ? b : a).push_back(argv[i]);
    }
    if (pairs < 1 || a.empty() || (second && b.empty())) {
        std::fputs("spinrip_pairtime: give a positive count and the commands\n", stderr);
        return 2;
    }
    a.push_back(nullptr);
    b.push_back(nullptr);

    // One warm-up of each, so that both start with their input cached.
    Usage usage;
    if (!run(a.data(), usage) || (second && !run(b.data(), usage))) {
        std::fputs("spinrip_pairtime: a command cannot be run\n", stderr);
        return 1;
    }
    std::vector<double> ratios, seconds;
    long peak = 0;
    for (int i = 0; i < pairs; ++i) {
        Usage first, other;
        if (!run(a.data(), first) || (second && !run(b.data(), other))) return 1;
        seconds.push_back(first.seconds);
        peak = std::max(peak, first.peakKib);
        if (second) ratios.push_back(first.seconds / std::max(other.seconds, 1e-6));
    }
    const std::vector<double>& figures = second ? ratios : seconds;
    std::printf("%.3f %.3f %.3f %.4f %ld\n", median(figures), *std::min_element(figures.begin(), figures.end()),
                *std::max_element(figures.begin(), figures.end()), median(seconds), peak);
    return 0;
}
