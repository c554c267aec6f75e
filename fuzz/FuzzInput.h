#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/FluxTrack.h"

// Takes typed values off the front of a fuzzer's input; once the input is
// used up every value is 0, so any input is a valid sequence of choices.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take()
    {
        T value{};
        const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

    std::vector<uint8_t> rest()
    {
        std::vector<uint8_t> bytes(data_, data_ + size_);
        size_ = 0;
        return bytes;
    }

    std::size_t remaining() const { return size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
};

// A FluxTrack that keeps its invariant whatever the input: the revolution
// counts are taken from the input and cut to the samples that remain.
FluxTrack fuzzFluxTrack(FuzzInput& input);

// A bit window from a small menu of the interesting ones plus any float.
float fuzzWindow(FuzzInput& input);
