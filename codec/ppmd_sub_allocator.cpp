#include "codec/ppmd_sub_allocator.h"

#include <sys/mman.h>
#include <cstdlib>

namespace ppmd {
namespace {

// Free-list node laid over a free block: stamp, next free block, size in units.
constexpr uint32_t kNodeStamp = 0, kNodeNext = 4, kNodeUnits = 8;
constexpr uint32_t kEmptyNode = 0xFFFFFFFF;
// Rare allocations between two gluings of the free blocks.
constexpr uint32_t kGlueInterval = 1u << 13;

constexpr uint32_t units_to_bytes(uint32_t nu) {
    return nu * kUnitSize;
}

}  // namespace

bool SubAllocator::allocate(uint32_t bytes) {
    if (base_ && size_ == bytes) return true;
    release();
    // The text area starts a few bytes in, so that no text position is the null offset;
    // a spare unit at the end keeps a free-block walk inside the block.
    uint32_t align = 4 - (bytes & 3);
    // The model jumps all over its block: huge pages spare most of the TLB misses.
    constexpr size_t kHugePage = size_t(2) << 20;
    size_t total = (size_t(align) + bytes + kUnitSize + kHugePage - 1) / kHugePage * kHugePage;
    base_ = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, total));
    if (!base_) return false;
    total_ = total;
    huge_ = false;
    // Only the bytes before the text area (read as the missing suffix of the root) and
    // the spare unit are read before the model writes them.
    std::memset(base_, 0, align);
    std::memset(base_ + align + bytes, 0, kUnitSize);
    align_offset_ = align;
    size_ = bytes;
    return true;
}

void SubAllocator::release() {
    std::free(base_);
    base_ = nullptr;
    size_ = 0;
    total_ = 0;
    huge_ = false;
}

// Only the bytes allocate sets are read before the model writes them, and those are zeros,
// as the pages given back read. A short input after this gets small pages again.
void SubAllocator::drop_pages() {
    if (!base_) return;
    (void)madvise(base_, total_, MADV_DONTNEED);
    if (huge_) (void)madvise(base_, total_, MADV_NOHUGEPAGE);
    huge_ = false;
}

// The model jumps all over its block: huge pages spare most of the TLB misses of a long
// input. A short one touches a few spots of the block, which huge pages would each make
// 2 MB of resident memory (per worker), so they are asked for only for long inputs.
void SubAllocator::expect_input(uint64_t bytes) {
    constexpr uint64_t kLongInput = uint64_t(1) << 20;
    if (!base_ || huge_ || bytes < kLongInput) return;
    madvise(base_, total_, MADV_HUGEPAGE);
    huge_ = true;
}

void SubAllocator::reset() {
    std::memset(free_list_, 0, sizeof free_list_);
    nonempty_ = 0;
    text_ = align_offset_;
    hi_unit_ = text_ + size_;
    lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glue_count_ = 0;
}

void SubAllocator::insert_node(Ref node, unsigned indx) {
    set_u32(node + kNodeStamp, kEmptyNode);
    set_u32(node + kNodeNext, free_list_[indx]);
    set_u32(node + kNodeUnits, index_to_units(indx));
    free_list_[indx] = node;
    nonempty_ |= uint64_t(1) << indx;
}

void SubAllocator::split_block(Ref ptr, unsigned old_indx, unsigned new_indx) {
    unsigned nu = index_to_units(old_indx) - index_to_units(new_indx);
    ptr += units_to_bytes(index_to_units(new_indx));
    unsigned i = units_to_index(nu);
    if (index_to_units(i) != nu) {
        unsigned k = index_to_units(--i);
        insert_node(ptr + units_to_bytes(k), nu - k - 1);
    }
    insert_node(ptr, i);
}

void SubAllocator::glue_free_blocks() {
    glue_count_ = kGlueInterval;
    nonempty_ = 0;  // every list is emptied below and refilled through insert_node
    // The order-0 context always holds the top unit, so only the gap above LoUnit needs
    // a stop mark for the merge walk.
    if (lo_unit_ != hi_unit_) set_u32(lo_unit_ + kNodeStamp, 0);

    // Chain every free block into one list, merging each with the free blocks after it.
    Ref head = 0;
    Ref prev_link = 0;  // offset of the "next" field to patch; 0 = head
    auto link = [&](Ref v) {
        if (prev_link == 0)
            head = v;
        else
            set_u32(prev_link, v);
    };
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        Ref next = free_list_[i];
        free_list_[i] = 0;
        while (next != 0) {
            Ref node = next;
            uint32_t nu = u32(node + kNodeUnits);
            if (nu != 0) {
                link(node);
                prev_link = node + kNodeNext;
                for (;;) {
                    Ref node2 = node + units_to_bytes(nu);
                    if (u32(node2 + kNodeStamp) != kEmptyNode) break;
                    nu += u32(node2 + kNodeUnits);
                    set_u32(node2 + kNodeUnits, 0);
                }
                set_u32(node + kNodeUnits, nu);
            }
            next = u32(node + kNodeNext);
        }
    }
    link(0);

    // Refill the free lists with the merged blocks, cut into list sizes.
    while (head != 0) {
        Ref node = head;
        head = u32(node + kNodeNext);
        uint32_t nu = u32(node + kNodeUnits);
        if (nu == 0) continue;
        for (; nu > 128; nu -= 128, node += units_to_bytes(128)) insert_node(node, kNumIndexes - 1);
        unsigned i = units_to_index(nu);
        if (index_to_units(i) != nu) {
            unsigned k = index_to_units(--i);
            insert_node(node + units_to_bytes(k), nu - k - 1);
        }
        insert_node(node, i);
    }
}

Ref SubAllocator::alloc_units_rare(unsigned indx) {
    if (glue_count_ == 0) {
        glue_free_blocks();
        if (free_list_[indx] != 0) return remove_node(indx);
    }
    const uint64_t larger = nonempty_ & ~((uint64_t(2) << indx) - 1);
    if (larger == 0) {
        // No larger free block: take the units from the top of the text area.
        uint32_t bytes = units_to_bytes(index_to_units(indx));
        glue_count_--;
        if (units_start_ - text_ > bytes) return units_start_ -= bytes;
        return 0;
    }
    const auto i = static_cast<unsigned>(__builtin_ctzll(larger));
    Ref block = remove_node(i);
    split_block(block, i, indx);
    return block;
}

Ref SubAllocator::move_to_larger(Ref old, unsigned old_nu) {
    unsigned i = units_to_index(old_nu);
    Ref fresh = alloc_units(i + 1);
    if (fresh == 0) return 0;
    copy(fresh, old, units_to_bytes(old_nu));
    insert_node(old, i);
    return fresh;
}

Ref SubAllocator::shrink_units(Ref old, unsigned old_nu, unsigned new_nu) {
    unsigned i0 = units_to_index(old_nu);
    unsigned i1 = units_to_index(new_nu);
    if (i0 == i1) return old;
    if (free_list_[i1] != 0) {
        Ref fresh = remove_node(i1);
        copy(fresh, old, units_to_bytes(new_nu));
        insert_node(old, i0);
        return fresh;
    }
    split_block(old, i0, i1);
    return old;
}

}  // namespace ppmd
