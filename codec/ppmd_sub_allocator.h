// The PPMd model's memory: one block holding the text area (the bytes seen, which new
// contexts point into) at the bottom and 12-byte units for contexts and symbol states
// above it. Everything inside is addressed by 32-bit byte offsets from the block's start
// (0 means none) and read through memcpy, so no access depends on alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace ppmd {

using Ref = uint32_t;

inline constexpr uint32_t kUnitSize = 12;
inline constexpr unsigned kNumIndexes = 38;

// Block sizes: 1-4 units one by one, then steps of 2, 3 and finally 4 units up to 128.
struct UnitTables {
    uint8_t index2units[kNumIndexes];
    uint8_t units2index[128];
};

constexpr UnitTables make_unit_tables() {
    UnitTables t{};
    unsigned k = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        while (step--) t.units2index[k++] = static_cast<uint8_t>(i);
        t.index2units[i] = static_cast<uint8_t>(k);
    }
    return t;
}

inline constexpr UnitTables kUnitTables = make_unit_tables();

class SubAllocator {
public:
    SubAllocator() = default;
    ~SubAllocator() { release(); }
    SubAllocator(const SubAllocator&) = delete;
    SubAllocator& operator=(const SubAllocator&) = delete;

    // Gets a block of `bytes` bytes; an existing block of that size is kept.
    bool allocate(uint32_t bytes);
    void release();
    // Gives the block's pages back to the system; the block stays, reading as zeros.
    void drop_pages();
    uint32_t size() const { return size_; }
    // The length of the coming input (bytes): a long one gets huge pages.
    void expect_input(uint64_t bytes);

    // Empties the block: text area at the bottom, units above the lower eighth.
    void reset();

    // The common cases are inline: they run for nearly every symbol coded.
    Ref alloc_units(unsigned indx) {
        if (free_list_[indx] != 0) return remove_node(indx);
        uint32_t bytes = index_to_units(indx) * kUnitSize;
        if (bytes <= hi_unit_ - lo_unit_) {
            Ref r = lo_unit_;
            lo_unit_ += bytes;
            return r;
        }
        return alloc_units_rare(indx);
    }
    // One unit, taken from the top first.
    Ref alloc_context() {
        if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnitSize;
        if (free_list_[0] != 0) return remove_node(0);
        return alloc_units_rare(0);
    }
    // Room for one more pair of states.
    Ref expand_units(Ref old, unsigned old_nu) {
        if (units_to_index(old_nu) == units_to_index(old_nu + 1)) return old;
        return move_to_larger(old, old_nu);
    }
    Ref shrink_units(Ref old, unsigned old_nu, unsigned new_nu);
    void free_units(Ref ptr, unsigned nu) { insert_node(ptr, units_to_index(nu)); }

    static unsigned units_to_index(unsigned nu) { return kUnitTables.units2index[nu - 1]; }
    static unsigned index_to_units(unsigned indx) { return kUnitTables.index2units[indx]; }

    // Text area.
    Ref text() const { return text_; }
    Ref units_start() const { return units_start_; }
    void put_text(uint8_t b) { base_[text_++] = b; }
    void unput_text() { --text_; }

    uint8_t u8(Ref off) const { return base_[off]; }
    uint16_t u16(Ref off) const {
        uint16_t v;
        std::memcpy(&v, base_ + off, 2);
        return v;
    }
    uint32_t u32(Ref off) const {
        uint32_t v;
        std::memcpy(&v, base_ + off, 4);
        return v;
    }
    void set_u8(Ref off, uint8_t v) { base_[off] = v; }
    void set_u16(Ref off, uint16_t v) { std::memcpy(base_ + off, &v, 2); }
    void set_u32(Ref off, uint32_t v) { std::memcpy(base_ + off, &v, 4); }
    void copy(Ref dst, Ref src, uint32_t n) { std::memmove(base_ + dst, base_ + src, n); }
    uint8_t* at(Ref off) { return base_ + off; }
    const uint8_t* at(Ref off) const { return base_ + off; }

private:
    Ref alloc_units_rare(unsigned indx);
    Ref move_to_larger(Ref old, unsigned old_nu);
    void insert_node(Ref node, unsigned indx);
    Ref remove_node(unsigned indx) {
        Ref node = free_list_[indx];
        free_list_[indx] = u32(node + 4);  // the free node's link to the next one
        if (free_list_[indx] == 0) nonempty_ &= ~(uint64_t(1) << indx);
        return node;
    }
    void split_block(Ref ptr, unsigned old_indx, unsigned new_indx);
    void glue_free_blocks();

    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    size_t total_ = 0;   // bytes of the block
    bool huge_ = false;  // huge pages asked for
    uint32_t align_offset_ = 0;
    Ref text_ = 0, units_start_ = 0, lo_unit_ = 0, hi_unit_ = 0;
    uint32_t glue_count_ = 0;
    Ref free_list_[kNumIndexes] = {};
    // Bit i set when free list i is not empty: the search for a larger block is one scan.
    uint64_t nonempty_ = 0;
};

}  // namespace ppmd
