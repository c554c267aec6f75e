#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

// The read-only sample bytes of a track side. They are either a vector of
// their own or a stretch of a larger buffer (a whole file read into memory
// once) that the sides it holds share: each keeps the buffer alive, so the
// file's bytes are never copied per side and the buffer goes when the last
// side that refers into it does.
class SampleBytes {
public:
    using value_type = uint8_t;
    using const_iterator = const uint8_t*;
    using iterator = const_iterator;

    SampleBytes() = default;
    SampleBytes(std::vector<uint8_t> bytes) { own(std::move(bytes)); }
    SampleBytes(std::initializer_list<uint8_t> bytes) { own(std::vector<uint8_t>(bytes)); }

    // size bytes from data, which lies inside the buffer that owner keeps.
    SampleBytes(std::shared_ptr<const void> owner, const uint8_t* data, std::size_t size)
        : owner_(std::move(owner)), data_(data), size_(size)
    {
    }

    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t operator[](std::size_t i) const { return data_[i]; }
    uint8_t front() const { return data_[0]; }
    std::span<const uint8_t> span() const { return {data_, size_}; }

    // The first size bytes (at most all of them), sharing the same memory.
    SampleBytes prefix(std::size_t size) const
    {
        SampleBytes first = *this;
        first.size_ = std::min(size, size_);
        return first;
    }

    friend bool operator==(const SampleBytes& a, const SampleBytes& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SampleBytes& a, const std::vector<uint8_t>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void own(std::vector<uint8_t> bytes)
    {
        auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        data_ = owned->data();
        size_ = owned->size();
        owner_ = std::move(owned);
    }

    std::shared_ptr<const void> owner_;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Where a side's bit cell comes from when the user names none (no -w,
// --auto-window or -f).
enum class CellSource : uint8_t {
    DefaultWindow,  // the fixed default window, as a KVT dump has always been read
    Stated,         // statedCell: the cell an image records (its bit rate, or its density)
    Flux,           // measured from the side's own flux, as a capture states no rate
};

// The samples a conversion of the first revolutions of a side keeps after
// them: the rest of a sector that the index passes through is at most some
// 1,080 bytes of 16 cells, and MFM's intervals last two cells and more.
constexpr uint32_t kReadOnSamples = 9 * 1024;

// One loaded track side: flux intervals in ticks of the capture clock.
// samples holds exactly tailSamples plus the sum of revolutionSamples
// entries, revolutions first, the tail last; nothing changes it once built.
struct FluxTrack {
    uint32_t sampleRate = 0;
    SampleBytes samples;
    std::vector<uint32_t> revolutionSamples;
    uint32_t tailSamples = 0;
    CellSource cellSource = CellSource::DefaultWindow;
    float statedCell = 0;  // seconds, for CellSource::Stated
};
