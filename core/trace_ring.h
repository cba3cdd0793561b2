// The trace's memory: the most recent lines, oldest dropped first. Slots keep their
// storage when a line leaves, so a long run does not grow memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TraceRing {
public:
    static constexpr std::uint32_t CAPACITY = 256;

    // Drops the oldest line first when the ring is full.
    void push(std::string_view line);
    void drop_oldest();
    bool full() const { return count_ == CAPACITY; }
    std::uint32_t count() const { return count_; }

    // Hands every line to write, oldest first, and leaves the ring empty.
    void drain(const std::function<void(const std::string&)>& write);
    std::vector<std::string> lines() const;

private:
    std::array<std::string, CAPACITY> slots_;
    std::uint32_t count_ = 0;
    std::uint32_t head_ = 0;  // the slot the next line goes to
    std::uint32_t tail_ = 0;  // the oldest line
};
