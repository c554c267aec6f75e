#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/FluxTrack.h"

// Capture devices count flux time with clocks two to four times finer than a
// FluxTrack's byte-wide intervals can hold at double density. Their captures
// are brought to a clock that divides the device's clock by an integer, so
// that every new tick is a whole number of device ticks and the conversion
// stays in integer arithmetic.

// The integer divisor that brings a device clock (Hz) nearest to a rate at
// which the longest double-density interval, 8 us, lasts about 100 ticks;
// 1 for clocks already at or below it.
uint32_t resampleDivisor(double sourceClock);

// The rate of the divided clock, to the nearest Hz.
uint32_t resampledRate(double sourceClock, uint32_t divisor);

// Builds a FluxTrack from a capture's flux transitions and index pulses,
// given in time order as absolute times in device ticks since the start of
// the capture. Every transition's time is rounded to the divided clock
// before intervals are taken, so rounding never accumulates. Each interval
// ends at its transition and starts at the one before (or at the start of
// the capture). Transitions up to the first index are dropped; a
// transition at an index belongs to the revolution that index ends; those
// after the last index form the tail. At most 255 revolutions are kept, as a
// track holds no more; later flux joins the tail. Intervals longer than 255
// ticks are stored as 255.
class FluxResampler {
public:
    FluxResampler(uint32_t divisor, uint32_t sampleRate);

    // Room for this many transitions in all, so that a known count costs
    // one allocation.
    void reserve(std::size_t transitions);

    // Writes the samples into capacity bytes at buffer, which owner keeps
    // alive, in place of memory of its own; called before any transition
    // is given. A loader that decodes a file
    // held in memory passes the file's own bytes: each sample is one byte
    // and takes the place of at least one byte of the file, so it only ever
    // lands on bytes already decoded.
    void writeInto(std::shared_ptr<const void> owner, uint8_t* buffer, std::size_t capacity);

    // The next transitions, in time order.
    void transitions(std::span<const uint64_t> times);

    // The same for the transitions a generator yields, at most `most` of
    // them: next(time) sets time to the next one and returns true, or
    // returns false when there is none. A loader decodes its format's
    // intervals straight into the resampled samples this way, with no list
    // of times in between.
    template <typename Next>
    void transitionsFrom(std::size_t most, Next next);

    // Transitions one byte apart each: bytes holds the device ticks from each
    // transition to the next, the first counted from time, and no index
    // pulse may fall among them. Returns the time of the last. Stream
    // formats spend most of their bytes on such intervals, and this loop
    // has none of the checks a general stream needs between them.
    uint64_t byteIntervals(std::span<const uint8_t> bytes, uint64_t time);

    // An index pulse: all transitions up to its time must have been given.
    void index();

    // For a capture without any index pulse: keeps every transition, as tail.
    void keepAllAsTail() { started_ = true; }

    // Keeps only the first count revolutions (0: all) and, as the tail, the
    // first kReadOnSamples samples after the index that closes the last of
    // them, as keepFirstRevolutions() does: the flux after that is dropped
    // and costs nothing more than being gone through.
    void keepRevolutions(std::size_t count) { keptRevolutions_ = count; }

    // The track, whose cell is to be measured from its flux.
    FluxTrack finish();

private:
    // Past the revolutions kept: the tail ends once it holds kReadOnSamples.
    void endReadOn()
    {
        if (count_ - revolutionStart_ < kReadOnSamples) return;
        count_ = revolutionStart_ + kReadOnSamples;
        done_ = true;
    }

    // The nearest tick of the divided clock, halves upward. Below
    // exactLimit a multiplication by the rounded-up reciprocal of the
    // divisor (scaled by 2^64) gives the exact quotient, and keeps a division
    // out of the loop over every transition.
    struct Divider {
        uint64_t divisor;
        uint64_t half;
        uint64_t reciprocal;
        uint64_t exactLimit;

        uint64_t tick(uint64_t time) const
        {
            const uint64_t scaled = time + half;
            if (scaled >= exactLimit) return divisor == 1 ? scaled : scaled / divisor;
            return static_cast<uint64_t>((static_cast<unsigned __int128>(scaled) * reciprocal) >> 64);
        }
    };

    Divider divider_;
    bool started_ = false;
    bool readingOn_ = false;  // every revolution kept is complete: what follows is tail
    bool done_ = false;       // and so is the tail kept
    std::size_t keptRevolutions_ = 0;
    uint64_t previousTick_ = 0;
    std::size_t count_ = 0;
    std::size_t revolutionStart_ = 0;
    std::shared_ptr<const void> owner_;  // keeps buffer_ alive
    uint8_t* buffer_ = nullptr;          // the samples so far, left uninitialised beyond count_
    std::size_t capacity_ = 0;
    FluxTrack track_;
};

template <typename Next>
void FluxResampler::transitionsFrom(std::size_t most, Next next)
{
    const Divider divider = divider_;
    uint64_t previous = previousTick_;
    uint64_t time = 0;
    if (done_) {
        while (next(time)) {
        }
        return;
    }
    if (!started_) {
        while (next(time)) previous = divider.tick(time);
        previousTick_ = previous;
        return;
    }
    if (count_ + most > capacity_) reserve(std::max(count_ + most, capacity_ + capacity_ / 2));
    uint8_t* const start = buffer_ + count_;
    uint8_t* out = start;
    const auto resample = [&](auto tick) {
        while (next(time)) {
            const uint64_t current = tick(time);
            const uint64_t interval = current - previous;
            *out++ = static_cast<uint8_t>(interval > 255 ? 255 : interval);
            previous = current;
        }
    };
    // A divisor that is a power of two (as the usual KryoFlux clock's 2 is)
    // divides by a shift, which gives what tick() gives for every time.
    if (std::has_single_bit(divider.divisor) && divider.divisor > 1) {
        const int shift = std::countr_zero(divider.divisor);
        resample([&](uint64_t at) { return (at + divider.half) >> shift; });
    } else {
        resample([&](uint64_t at) { return divider.tick(at); });
    }
    previousTick_ = previous;
    count_ += std::size_t(out - start);
    if (readingOn_) endReadOn();
}

// The same for times held in two ordered lists; without any index every
// transition is tail, measured from the start of the capture.
FluxTrack resampleFlux(std::span<const uint64_t> transitions, std::span<const uint64_t> indexes, uint32_t divisor,
                       uint32_t sampleRate, std::size_t keptRevolutions = 0);
