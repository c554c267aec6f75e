#include "loaders/FluxResampler.h"

#include "loaders/FileContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <new>

namespace {

constexpr double kTargetRate = 12'500'000.0;
constexpr std::size_t kMaxRevolutions = 255;

}  // namespace

uint32_t resampleDivisor(double sourceClock)
{
    const double divisor = std::round(sourceClock / kTargetRate);
    return divisor < 1.0 ? 1 : static_cast<uint32_t>(divisor);
}

uint32_t resampledRate(double sourceClock, uint32_t divisor)
{
    return static_cast<uint32_t>(std::lround(sourceClock / divisor));
}

FluxResampler::FluxResampler(uint32_t divisor, uint32_t sampleRate)
{
    // With r = floor(2^64 / d) + 1 = (2^64 + e) / d, 0 < e <= d, the product
    // x * r / 2^64 exceeds x / d by less than x / 2^64, which stays below the
    // 1 / d that would carry it to the next integer while x < 2^64 / d.
    const bool whole = divisor == 1;
    divider_ = Divider{.divisor = divisor,
                       .half = divisor / 2,
                       .reciprocal = whole ? 0 : std::numeric_limits<uint64_t>::max() / divisor + 1,
                       .exactLimit = whole ? 0 : std::numeric_limits<uint64_t>::max() / divisor};
    track_.sampleRate = sampleRate;
}

void FluxResampler::reserve(std::size_t transitions)
{
    if (transitions <= capacity_) return;
    std::shared_ptr<uint8_t[]> bigger = uninitialisedBytes(transitions);
    if (!bigger) throw std::bad_alloc();
    if (count_ != 0) std::memcpy(bigger.get(), buffer_, count_);
    buffer_ = bigger.get();
    owner_ = std::move(bigger);
    capacity_ = transitions;
}

void FluxResampler::writeInto(std::shared_ptr<const void> owner, uint8_t* buffer, std::size_t capacity)
{
    owner_ = std::move(owner);
    buffer_ = buffer;
    capacity_ = capacity;
}

void FluxResampler::transitions(std::span<const uint64_t> times)
{
    if (times.empty() || done_) return;
    if (!started_) {
        previousTick_ = divider_.tick(times.back());
        return;
    }
    if (count_ + times.size() > capacity_) reserve(std::max(count_ + times.size(), capacity_ + capacity_ / 2));
    // The loop keeps its state in locals: the byte stores could otherwise
    // alias the members and force them through memory at every transition.
    const Divider divider = divider_;
    uint64_t previous = previousTick_;
    uint8_t* out = buffer_ + count_;
    for (const uint64_t time : times) {
        const uint64_t current = divider.tick(time);
        const uint64_t interval = current - previous;
        *out++ = static_cast<uint8_t>(interval > 255 ? 255 : interval);
        previous = current;
    }
    previousTick_ = previous;
    count_ += times.size();
    if (readingOn_) endReadOn();
}

namespace {

constexpr uint64_t kLaneLows = 0x0101010101010101;

// Eight one-byte intervals at a divisor of 2, as eight bytes at once. With
// p the parity of (time before an interval + 1), its divided interval is
// (b + p) / 2: b / 2, plus 1 when both b and p are odd. p flips with each
// odd interval, so the parities of all eight come from a prefix XOR of the
// intervals' low bits, lane by lane; carried says p before the first, and
// is 1 after the last when that leaves p odd. No lane carries into the
// next: b / 2 + 1 is at most 128.
uint64_t halvedIntervals(uint64_t word, uint64_t& carried)
{
    const uint64_t odd = word & kLaneLows;
    uint64_t through = odd ^ (odd << 8);  // lane i: parity of the lows of lanes 0 to i
    through ^= through << 16;
    through ^= through << 32;
    const uint64_t before = (through << 8) ^ (carried * kLaneLows);  // lane i: p before interval i
    carried ^= through >> 56;
    return ((word >> 1) & (kLaneLows * 0x7F)) + (odd & before);
}

}  // namespace

uint64_t FluxResampler::byteIntervals(std::span<const uint8_t> bytes, uint64_t time)
{
    if (done_) return std::accumulate(bytes.begin(), bytes.end(), time);
    if (!started_ || divider_.divisor != 2) {
        std::size_t i = 0;
        transitionsFrom(bytes.size(), [&](uint64_t& at) {
            if (i == bytes.size()) return false;
            time += bytes[i++];
            at = time;
            return true;
        });
        return time;
    }
    // The usual KryoFlux clock's divisor. An interval of at most 255 device
    // ticks is at most 128 divided ones, so none needs the clamp, and each
    // divided interval depends only on its own ticks and on the parity of
    // the time before it.
    if (count_ + bytes.size() > capacity_) reserve(std::max(count_ + bytes.size(), capacity_ + capacity_ / 2));
    uint8_t* out = buffer_ + count_;
    const uint8_t* in = bytes.data();
    const uint8_t* const end = in + bytes.size();
    uint64_t carried = (time + 1) & 1;
    uint64_t ticks = 0;
    for (; end - in >= 8; in += 8, out += 8) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        uint64_t halved = halvedIntervals(word, carried);
        // Sums of lane pairs, then of all four pairs, fit 16 bits.
        const uint64_t pairs = (word & 0x00FF00FF00FF00FF) + ((word >> 8) & 0x00FF00FF00FF00FF);
        ticks += (pairs * 0x0001000100010001) >> 48;
        if constexpr (std::endian::native == std::endian::big) halved = __builtin_bswap64(halved);
        std::memcpy(out, &halved, 8);
    }
    for (; in != end; ++in, ++out) {
        *out = static_cast<uint8_t>((*in + carried) >> 1);
        carried ^= *in & 1;
        ticks += *in;
    }
    time += ticks;
    previousTick_ = (time + 1) >> 1;
    count_ += bytes.size();
    if (readingOn_) endReadOn();
    return time;
}

void FluxResampler::index()
{
    if (!started_) {
        started_ = true;
        return;
    }
    if (readingOn_ || track_.revolutionSamples.size() == kMaxRevolutions) return;
    track_.revolutionSamples.push_back(static_cast<uint32_t>(count_ - revolutionStart_));
    revolutionStart_ = count_;
    readingOn_ = track_.revolutionSamples.size() == keptRevolutions_;
}

FluxTrack FluxResampler::finish()
{
    if (buffer_ == nullptr) reserve(1);
    track_.samples = SampleBytes(std::move(owner_), buffer_, count_);
    track_.tailSamples = static_cast<uint32_t>(count_ - revolutionStart_);
    // A capture records time, not the rate the disk was written at: that
    // is read from the flux itself.
    track_.cellSource = CellSource::Flux;
    return std::move(track_);
}

FluxTrack resampleFlux(std::span<const uint64_t> transitions, std::span<const uint64_t> indexes, uint32_t divisor,
                       uint32_t sampleRate, std::size_t keptRevolutions)
{
    FluxResampler resampler(divisor, sampleRate);
    resampler.keepRevolutions(keptRevolutions);
    resampler.reserve(transitions.size());
    if (indexes.empty()) resampler.keepAllAsTail();
    std::size_t next = 0;
    for (const uint64_t index : indexes) {
        const std::size_t first = next;
        while (next < transitions.size() && transitions[next] <= index) ++next;
        resampler.transitions(transitions.subspan(first, next - first));
        resampler.index();
    }
    resampler.transitions(transitions.subspan(next));
    return resampler.finish();
}
