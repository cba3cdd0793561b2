// The PPMd variant I context model: a tree of contexts up to the chosen order, binary
// contexts with adaptive probabilities, secondary escape estimation, and a restart from
// scratch when the model memory is used up. One instance codes one stream at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/ppmd_profile.h"
#include "codec/ppmd_range_coder.h"
#include "codec/ppmd_sub_allocator.h"

namespace ppmd {

inline constexpr unsigned kMaxOrder = 64;

class Model {
public:
    // Gets the model memory; a block of the same size is kept from the last use.
    bool allocate(uint32_t bytes) { return mem_.allocate(bytes); }
    void release() { mem_.release(); }
    void drop_pages() { mem_.drop_pages(); }
    void expect_input(uint64_t bytes) { mem_.expect_input(bytes); }
    uint32_t memory_size() const { return mem_.size(); }

    // Starts a fresh model. Needs allocated memory and 2 <= max_order <= kMaxOrder.
    void start(unsigned max_order, const Profile& profile);

    // Codes one byte, or the end marker when symbol is -1.
    void encode_symbol(RangeEncoder& rc, int symbol);
    // Returns the byte, -1 for the end marker, -2 for a damaged stream.
    int decode_symbol(RangeDecoder& rc);

    // Restarts since start() because the memory was used up (for diagnosis and tests).
    unsigned restarts() const { return restarts_; }

private:
    struct See {
        uint16_t summ;
        uint8_t shift;
        uint8_t count;
    };

    static constexpr uint32_t kStateSize = 6;

    // The nodes in the model memory, read and written through a copy of the block's
    // address held in a local: byte stores may alias anything, so going through mem_
    // would make the compiler reload the address after every store.
    struct Nodes {
        uint8_t* b;

        uint8_t u8(Ref o) const { return b[o]; }
        uint16_t u16(Ref o) const {
            uint16_t v;
            std::memcpy(&v, b + o, 2);
            return v;
        }
        uint32_t u32(Ref o) const {
            uint32_t v;
            std::memcpy(&v, b + o, 4);
            return v;
        }
        void set_u8(Ref o, unsigned v) const { b[o] = static_cast<uint8_t>(v); }
        void set_u16(Ref o, unsigned v) const {
            uint16_t x = static_cast<uint16_t>(v);
            std::memcpy(b + o, &x, 2);
        }
        void set_u32(Ref o, uint32_t v) const { std::memcpy(b + o, &v, 4); }

        // Context: symbol count - 1, flags, summed frequency, states, suffix. A context
        // with one symbol keeps that state inline from offset 2.
        uint8_t num_stats(Ref c) const { return u8(c); }
        uint8_t flags(Ref c) const { return u8(c + 1); }
        uint16_t summ_freq(Ref c) const { return u16(c + 2); }
        Ref stats(Ref c) const { return u32(c + 4); }
        Ref suffix(Ref c) const { return u32(c + 8); }
        void set_num_stats(Ref c, unsigned v) const { set_u8(c, v); }
        void set_flags(Ref c, unsigned v) const { set_u8(c + 1, v); }
        void set_summ_freq(Ref c, unsigned v) const { set_u16(c + 2, v); }
        void set_stats(Ref c, Ref v) const { set_u32(c + 4, v); }
        void set_suffix(Ref c, Ref v) const { set_u32(c + 8, v); }

        // State (6 bytes): symbol, frequency, successor.
        uint8_t symbol(Ref s) const { return u8(s); }
        uint8_t freq(Ref s) const { return u8(s + 1); }
        Ref successor(Ref s) const { return u32(s + 2); }
        void set_symbol(Ref s, unsigned v) const { set_u8(s, v); }
        void set_freq(Ref s, unsigned v) const { set_u8(s + 1, v); }
        void set_successor(Ref s, Ref v) const { set_u32(s + 2, v); }
        void swap_states(Ref a, Ref c) const {
            uint8_t ta[kStateSize], tc[kStateSize];
            std::memcpy(ta, b + a, kStateSize);
            std::memcpy(tc, b + c, kStateSize);
            std::memcpy(b + a, tc, kStateSize);
            std::memcpy(b + c, ta, kStateSize);
        }
        void copy_state(Ref dst, Ref src) const {
            uint8_t tmp[kStateSize];
            std::memcpy(tmp, b + src, kStateSize);
            std::memcpy(b + dst, tmp, kStateSize);
        }
    };
    static Ref one_state(Ref c) { return c + 2; }
    Nodes nodes() { return Nodes{mem_.at(0)}; }

    void restart();
    void restart_when_full();
    uint16_t& bin_prob();
    See* make_esc_freq(unsigned num_masked, uint32_t* esc_freq);
    void see_update(See* see);
    // Shared by the encoder and the decoder: the steps after a symbol was not found.
    void mask_up_to(Ref last);
    void mask_states(Ref first, unsigned n);
    void after_binary_miss(uint16_t& prob, unsigned symbol);
    bool escape_to_wider_context(unsigned num_masked);
    // The order-0 context's index of its states, rebuilt when its states are reordered
    // other than by a swap of neighbours, and the escape into it that uses the index.
    void index_root();
    void swap_in_root(Ref a, Ref b);
    bool root_indexed(int symbol) const;
    Ref root_stats() const {
        Ref v;
        std::memcpy(&v, mem_.at(root_ + 4), 4);
        return v;
    }
    void encode_in_root(RangeEncoder& rc, unsigned symbol, uint32_t esc_freq, See* see);
    uint32_t root_masked(uint32_t* per_eight) const;
    Ref find_in_root(uint32_t count, const uint32_t* masked_per_eight, uint32_t* through) const;

    Ref create_successors(bool skip, Ref s1, Ref c);
    Ref reduce_order(Ref s1, Ref c);
    void update_model();
    void rescale();
    void rescale_context();
    void next_context();
    void update1();
    void update1_0();
    void update_bin();
    void update2();

    SubAllocator mem_;
    const Profile* profile_ = &kSystemProfile;
    Ref min_context_ = 0, max_context_ = 0, found_state_ = 0;
    unsigned order_fall_ = 0, init_esc_ = 0, prev_success_ = 0, max_order_ = 0;
    int32_t run_length_ = 0, init_rl_ = 0;
    unsigned restarts_ = 0;
    See dummy_see_{};
    See see_[24][32]{};
    uint16_t bin_summ_[25][64]{};
    uint8_t mask_[256]{};
    // The symbols masked since the mask was last cleared, each once, while they are few;
    // kMaskedListOff once there were more.
    static constexpr unsigned kMaskedListMax = 64, kMaskedListOff = 256;
    uint8_t masked_[kMaskedListMax]{};
    unsigned num_masked_ = 0;
    // The order-0 context, which starts with all 256 symbols: where each symbol's state
    // stands, and how much its summed frequency exceeds the sum of its states' frequencies
    // (every other change adds to both alike). With them an escape to order 0 sums only the
    // states before the symbol and the masked ones, not all 256.
    Ref root_ = 0;
    uint32_t root_extra_ = 0;
    uint8_t root_index_[256]{};
};

}  // namespace ppmd
