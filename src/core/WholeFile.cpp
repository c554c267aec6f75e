#include "core/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <optional>

namespace {

// The program's one piece of global state. When a signal ends a run half
// way through a write, only a signal handler can remove the temporary
// file, and a handler can reach nothing but globals. It reads a fixed
// buffer and a flag (no heap, no locks) and calls only unlink and raise,
// both safe in a handler. Only one temporary file is ever pending.
char pendingTemporary[PATH_MAX];
volatile std::sig_atomic_t temporaryPending = 0;

// Every signal whose default action ends the run (but those that report a
// fault of the program itself, after which nothing can be trusted).
// SIGXFSZ is not among them: it is ignored while a file is written, so
// that a write past the file size limit fails with a line saying why.
constexpr int kCleanedSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};

extern "C" void removeTemporaryAndEnd(int signal)
{
    if (temporaryPending != 0) ::unlink(pendingTemporary);
    // SA_RESETHAND has restored the default action, so the signal raised
    // again ends the run as it would have without this handler.
    ::raise(signal);
}

// Those signals wait while the temporary file is created or renamed,
// so that the handler never sees a name that is half recorded or already
// gone.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kCleanedSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// A temporary file that exists only until it is renamed into place or
// dropped; a signal that ends the run removes it while it exists.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (pending_) finish(nullptr);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The pattern ends in "XXXXXX", which becomes a unique suffix; false
    // when no file could be made.
    bool create(const std::string& pattern)
    {
        if (pattern.size() >= sizeof pendingTemporary) return false;
        SignalsHeld held;
        for (std::size_t index = 0; index < std::size(kCleanedSignals); ++index) {
            sigaction(kCleanedSignals[index], nullptr, &previous_[index]);
            // Only a signal left to its default action ends the run: one the
            // run was started to ignore stays ignored, and one a handler of
            // its own takes (a fuzzer's timer, say) is that handler's.
            if ((previous_[index].sa_flags & SA_SIGINFO) != 0 || previous_[index].sa_handler != SIG_DFL) continue;
            struct sigaction cleanup {};
            cleanup.sa_handler = removeTemporaryAndEnd;
            cleanup.sa_flags = SA_RESETHAND;
            for (int signal : kCleanedSignals) sigaddset(&cleanup.sa_mask, signal);
            sigaction(kCleanedSignals[index], &cleanup, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousFileSize_);
        std::memcpy(pendingTemporary, pattern.c_str(), pattern.size() + 1);
        descriptor_ = ::mkostemp(pendingTemporary, O_CLOEXEC);
        if (descriptor_ < 0) {
            restoreHandlers();
            return false;
        }
        temporaryPending = 1;
        pending_ = true;
        return true;
    }

    int descriptor() const { return descriptor_; }

    bool close()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

    // Renames the file to target; when that fails the file is removed.
    bool commit(const std::string& target) { return finish(target.c_str()); }

private:
    bool finish(const char* target)
    {
        SignalsHeld held;
        const bool renamed = target != nullptr && ::rename(pendingTemporary, target) == 0;
        if (!renamed) ::unlink(pendingTemporary);
        temporaryPending = 0;
        pending_ = false;
        restoreHandlers();
        return renamed;
    }

    void restoreHandlers()
    {
        for (std::size_t index = 0; index < std::size(kCleanedSignals); ++index)
            sigaction(kCleanedSignals[index], &previous_[index], nullptr);
        sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    }

    int descriptor_ = -1;
    bool pending_ = false;
    struct sigaction previous_[std::size(kCleanedSignals)] {};
    struct sigaction previousFileSize_ {};
};

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// ".NAME.XXXXXX" beside the file; a long name is cut so that the
// temporary one still fits the longest name a folder takes.
std::string temporaryPattern(const std::string& directory, const std::string& base)
{
    constexpr std::size_t kLongestName = NAME_MAX;
    constexpr std::size_t kAdded = std::char_traits<char>::length("..XXXXXX");
    return directory + "/." + base.substr(0, kLongestName - kAdded) + ".XXXXXX";
}

std::optional<std::string> realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Where a name that does not exist yet would be created: the name itself,
// or, for a link that leads nowhere, the missing file at the end of it.
std::optional<std::string> missingTarget(std::string path)
{
    constexpr int kMaxLinks = 40;
    for (int link = 0; link < kMaxLinks; ++link) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? std::optional(path) : std::nullopt;
        if (!S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) == target.size()) return std::nullopt;
        target.resize(std::size_t(length));
        path = target.starts_with('/') ? target : directoryOf(path) + "/" + target;
    }
    return std::nullopt;
}

mode_t creationMode()
{
    // The umask can only be read by setting it; it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool writeAll(int descriptor, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void syncDirectory(const std::string& directory)
{
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}
    // Whether a write stopped at the file size limit.
    bool overLimit() const { return overLimit_; }

protected:
    bool writeBlock(const char* data, std::size_t size) override
    {
        const bool wrote = writeAll(descriptor_, reinterpret_cast<const uint8_t*>(data), size);
        overLimit_ = overLimit_ || (!wrote && errno == EFBIG);
        return wrote;
    }

private:
    int descriptor_;
    bool overLimit_ = false;
};

// A device or a FIFO cannot be replaced, only written.
WriteResult writeInPlace(const std::string& name, const std::function<void(ByteSink&)>& produce)
{
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return WriteResult::CannotCreate;
    DescriptorSink sink(descriptor);
    produce(sink);
    const bool wrote = sink.flush();
    const bool closed = ::close(descriptor) == 0;
    return wrote && closed ? WriteResult::Written : WriteResult::CannotWrite;
}

// Blocks of this size keep the writes few and the memory small.
constexpr std::size_t kBlockBytes = 1 << 16;

}  // namespace

void ByteSink::put(std::string_view bytes)
{
    if (failed_) return;
    if (block_.size() + bytes.size() <= kBlockBytes) {
        block_.insert(block_.end(), bytes.begin(), bytes.end());
        return;
    }
    // A piece larger than a block goes out as it is, after what was gathered.
    if (!flush()) return;
    if (bytes.size() >= kBlockBytes) {
        failed_ = !writeBlock(bytes.data(), bytes.size());
    } else {
        block_.assign(bytes.begin(), bytes.end());
    }
}

bool ByteSink::flush()
{
    if (!failed_ && !block_.empty()) failed_ = !writeBlock(block_.data(), block_.size());
    block_.clear();
    return !failed_;
}

bool StreamSink::writeBlock(const char* data, std::size_t size)
{
    return std::fwrite(data, 1, size, stream_) == size && std::fflush(stream_) == 0;
}

WriteResult writeWholeFile(const std::string& name, const uint8_t* data, std::size_t size)
{
    return writeWholeFile(name, [&](ByteSink& sink) { sink.put(std::string_view(reinterpret_cast<const char*>(data), size)); });
}

WriteResult writeWholeFile(const std::string& name, const std::function<void(ByteSink&)>& produce)
{
    struct stat existing {};
    const bool exists = ::stat(name.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return WriteResult::CannotCreate;
    // A regular file is replaced whole even when the run holds it as one of
    // its standard streams (-O /dev/stdout with the output redirected to a
    // file): written in place, a failure half way would destroy it.
    if (exists && !S_ISREG(existing.st_mode)) return writeInPlace(name, produce);
    const std::optional<std::string> target = exists ? realPath(name) : missingTarget(name);
    if (!target || baseOf(*target).empty()) return WriteResult::CannotCreate;
    // A file the user made read-only stays protected, as opening it would.
    if (exists && ::access(target->c_str(), W_OK) != 0) return WriteResult::CannotCreate;

    const std::string directory = directoryOf(*target);
    TemporaryFile temporary;
    if (!temporary.create(temporaryPattern(directory, baseOf(*target)))) return WriteResult::CannotCreate;
    const int descriptor = temporary.descriptor();
    // The owner and mode are those of the file replaced, as far as this
    // user may set them; a new file gets what creating it would give.
    if (exists && ::fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
        // Not the owner's to give: the file stays this user's.
    }
    ::fchmod(descriptor, exists ? existing.st_mode & 07777 : creationMode());
    DescriptorSink sink(descriptor);
    produce(sink);
    const bool wrote = sink.flush() && ::fsync(descriptor) == 0;
    const bool overLimit = sink.overLimit();
    const bool closed = temporary.close();
    if (overLimit) return WriteResult::TooLarge;
    if (!wrote || !closed || !temporary.commit(*target)) return WriteResult::CannotWrite;
    syncDirectory(directory);
    return WriteResult::Written;
}

std::string writeFailure(WriteResult result, const std::string& what, const std::string& name)
{
    switch (result) {
    case WriteResult::Written: break;
    case WriteResult::CannotCreate: return "Cannot create " + what + " " + name;
    case WriteResult::CannotWrite: return "Cannot write " + what + " " + name;
    case WriteResult::TooLarge: return "Cannot write " + what + " " + name + ": it exceeds the file size limit (ulimit -f).";
    }
    return {};
}

bool isStandardOutput(const std::string& name)
{
    struct stat file {};
    struct stat stream {};
    return ::stat(name.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &stream) == 0 && file.st_dev == stream.st_dev &&
           file.st_ino == stream.st_ino;
}
