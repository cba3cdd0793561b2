// The binary-search-tree match finder shared by LZSS and LZARI: a 4096-byte ring window,
// one tree per first byte, and the longest match of the string at the insertion point.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace lz {

constexpr int kWindow = 4096;
constexpr int kNil = kWindow;  // marks a missing node

// How a tie between equally long matches is broken.
enum class TieBreak { KeepFirst, PreferNearer };

template <int F, TieBreak Tie>
class MatchTree {
public:
    static constexpr int kMaxMatch = F;

    // Window bytes, plus a mirror of the first F - 1 bytes behind the end so a comparison
    // never wraps. Zero-filled so a run never depends on what came before it.
    uint8_t text[kWindow + F - 1 + 8];  // 8 bytes of slack for word-wise comparison
    int match_length = 0;
    int match_distance = 0;  // 1 .. 4095, meaningful when match_length > 0

    MatchTree() { reset(); }

    void reset() {
        std::memset(text, 0, sizeof text);
        std::memset(left_, 0, sizeof left_);
        std::memset(right_, 0, sizeof right_);
        std::memset(parent_, 0, sizeof parent_);
        for (int i = kWindow + 1; i <= kWindow + 256; ++i) right_[i] = kNil;
        for (int i = 0; i < kWindow; ++i) parent_[i] = kNil;
        left_[kWindow] = right_[kWindow] = parent_[kWindow] = kNil;
        match_length = match_distance = 0;
    }

    // Stores a source byte at window position s, keeping the mirror in step.
    void store(int s, uint8_t byte) {
        text[s] = byte;
        if (s < F - 1) text[s + kWindow] = byte;
    }

    // Inserts the string at r and sets the longest match found on the way.
    void insert(int r) {
        const uint8_t* key = &text[r];
        int cmp = 1;
        int p = kWindow + 1 + key[0];
        left_[r] = right_[r] = kNil;
        match_length = 0;
        for (;;) {
            int* next = cmp >= 0 ? &right_[p] : &left_[p];
            if (*next == kNil) {
                *next = r;
                parent_[r] = p;
                return;
            }
            p = *next;
            int i = common_length(key, &text[p]);
            cmp = i < F ? key[i] - text[p + i] : 0;
            int distance = (r - p) & (kWindow - 1);
            if (i > match_length) {
                match_length = i;
                match_distance = distance;
                if (i >= F) break;
            } else if (Tie == TieBreak::PreferNearer && i == match_length && distance < match_distance) {
                match_distance = distance;
            }
        }
        replace(p, r);
    }

    // Removes the string at p from its tree; a position not in a tree is left alone.
    void remove(int p) {
        if (parent_[p] == kNil) return;
        int q;
        if (right_[p] == kNil) {
            q = left_[p];
        } else if (left_[p] == kNil) {
            q = right_[p];
        } else {
            q = left_[p];
            if (right_[q] != kNil) {
                do q = right_[q];
                while (right_[q] != kNil);
                right_[parent_[q]] = left_[q];
                parent_[left_[q]] = parent_[q];
                left_[q] = left_[p];
                parent_[left_[p]] = q;
            }
            right_[q] = right_[p];
            parent_[right_[p]] = q;
        }
        parent_[q] = parent_[p];
        relink_parent(p, q);
        parent_[p] = kNil;
    }

private:
    // How many of the first F bytes of a and b agree (the first byte always does), eight
    // bytes at a time; the slack behind the window keeps the loads inside it.
    static int common_length(const uint8_t* a, const uint8_t* b) {
        for (int i = 1; i < F; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (uint64_t diff = x ^ y) {
                int n = i + (std::endian::native == std::endian::little ? __builtin_ctzll(diff)
                                                                        : __builtin_clzll(diff)) /
                                8;
                return n < F ? n : F;
            }
        }
        return F;
    }

    // A full-length match: the new string takes the old node's place in the tree.
    void replace(int p, int r) {
        parent_[r] = parent_[p];
        left_[r] = left_[p];
        right_[r] = right_[p];
        parent_[left_[p]] = r;
        parent_[right_[p]] = r;
        relink_parent(p, r);
        parent_[p] = kNil;
    }

    void relink_parent(int old_child, int new_child) {
        int up = parent_[old_child];
        if (right_[up] == old_child)
            right_[up] = new_child;
        else
            left_[up] = new_child;
    }

    // Index kWindow is the shared "missing" node; kWindow + 1 + c is the root of byte c.
    int left_[kWindow + 1];
    int right_[kWindow + 257];
    int parent_[kWindow + 1];
};

}  // namespace lz
