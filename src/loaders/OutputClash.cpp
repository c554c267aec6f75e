#include "loaders/OutputClash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/Messages.h"

namespace {

struct FileIdentity {
    std::optional<std::pair<dev_t, ino_t>> inode;  // absent when the name does not stat
    std::string resolved;
    bool special = false;  // a device or FIFO: written through, never replaced
};

std::optional<std::string> realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

std::string currentDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

std::string parentOf(const std::string& absolute)
{
    const std::size_t slash = absolute.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

// The absolute path the name would be written at. Each component is
// followed through the file system while the path so far exists, and taken
// lexically beyond that, so "missing/../a.kvt" and a link to a.kvt both
// come out as a.kvt's own path.
std::string resolvedPath(const std::string& name)
{
    if (std::optional<std::string> real = realPath(name)) return *real;
    std::string resolved = name.starts_with('/') ? "/" : currentDirectory();
    int lexicalDepth = 0;  // components appended without existing on disk
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            resolved = parentOf(resolved);
            if (lexicalDepth > 0) --lexicalDepth;
            continue;
        }
        const std::string next = (resolved == "/" ? "" : resolved) + "/" + component;
        std::optional<std::string> real = lexicalDepth == 0 ? realPath(next) : std::nullopt;
        if (real) {
            resolved = *real;
        } else {
            resolved = next;
            ++lexicalDepth;
        }
    }
    return resolved;
}

FileIdentity identify(const std::string& name)
{
    FileIdentity identity;
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0) {
        identity.inode = std::make_pair(status.st_dev, status.st_ino);
        identity.special = !S_ISREG(status.st_mode);
    }
    identity.resolved = resolvedPath(name);
    return identity;
}

// Inputs are regular files, so only the image and the report can both be
// special; both written into /dev/null, say, destroy nothing.
bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.special || b.special) return false;
    return (a.inode && b.inode && *a.inode == *b.inode) || a.resolved == b.resolved;
}

// The first input that is the same file as the output, if any.
std::optional<std::size_t> inputClash(const FileIdentity& output, const std::vector<FileIdentity>& inputs)
{
    for (std::size_t index = 0; index < inputs.size(); ++index)
        if (sameFile(output, inputs[index])) return index;
    return std::nullopt;
}

bool refuse(const std::string& written, const std::string& writtenName, const std::string& kept,
            const std::string& keptName)
{
    printError(written + " file " + writtenName + " is the " + kept + " file " + keptName + ", so nothing is written.");
    return true;
}

}  // namespace

bool refuseOutputClash(const std::vector<std::string>& inputFiles, const ConvOptions& options)
{
    // Without an image nothing is written, the report included.
    if (options.outputFile.empty()) return false;
    std::vector<FileIdentity> inputs;
    inputs.reserve(inputFiles.size());
    for (const std::string& input : inputFiles) inputs.push_back(identify(input));

    const FileIdentity output = identify(options.outputFile);
    if (std::optional<std::size_t> input = inputClash(output, inputs))
        return refuse("Output", options.outputFile, "input", inputFiles[*input]);
    if (options.reportFile.empty() || options.reportFile == "-") return false;
    const FileIdentity report = identify(options.reportFile);
    if (std::optional<std::size_t> input = inputClash(report, inputs))
        return refuse("Report", options.reportFile, "input", inputFiles[*input]);
    if (sameFile(report, output)) return refuse("Report", options.reportFile, "output", options.outputFile);
    return false;
}
