/*
 * Keeps a fixed ring of text lines: push writes at head_, drop_oldest and drain advance tail_, and
 * count_ tells a full ring from an empty one, since in both head_ equals tail_.
 */
#include "core/trace_ring.h"

void TraceRing::push(std::string_view line) {
    if (full()) drop_oldest();
    slots_[head_].assign(line);
    head_ = (head_ + 1) % CAPACITY;
    ++count_;
}

void TraceRing::drop_oldest() {
    if (count_ == 0) return;
    slots_[tail_].clear();
    tail_ = (tail_ + 1) % CAPACITY;
    --count_;
}

void TraceRing::drain(const std::function<void(const std::string&)>& write) {
    for (; count_ > 0; --count_) {
        write(slots_[tail_]);
        slots_[tail_].clear();
        tail_ = (tail_ + 1) % CAPACITY;
    }
    head_ = tail_ = 0;
}

std::vector<std::string> TraceRing::lines() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::uint32_t i = 0; i < count_; ++i) out.push_back(slots_[(tail_ + i) % CAPACITY]);
    return out;
}
