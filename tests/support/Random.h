#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

// A small generator with a fixed, documented output (SplitMix64), so that a
// seed gives the same dump on every compiler and library.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in (0, 1): never 0, so that its logarithm is finite.
    double uniform() { return (double(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

    // Standard normal, by the Box-Muller transform, which yields two values
    // per pair of uniforms: the second is kept for the next call.
    double gaussian()
    {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        double radius = std::sqrt(-2.0 * std::log(uniform()));
        double angle = 6.283185307179586 * uniform();
        spare_ = radius * std::sin(angle);
        hasSpare_ = true;
        return radius * std::cos(angle);
    }

private:
    uint64_t state_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

// Derives an independent seed from a base seed and some coordinates
// (track, side, sector, revolution...).
inline uint64_t mixSeed(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0)
{
    uint64_t value = seed;
    for (uint64_t part : {a, b, c}) {
        SplitMix64 step(value ^ (part * 0xD6E8FEB86659FD93ull));
        value = step.next();
    }
    return value;
}
