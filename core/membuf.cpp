#include "core/membuf.h"

#include "core/last_error.h"
#include "core/trace.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Free pieces keep their list data in their first bytes. An exact-list piece has its size
// implied by the list, so it holds only the link; a range-list piece (88 bytes or more)
// holds its size and then the link. Pieces are unaligned, hence the memcpy accessors.
constexpr size_t RANGE_LINK_OFFSET = sizeof(uint64_t);

unsigned char* load_link(const unsigned char* piece, size_t offset) {
    unsigned char* link;
    std::memcpy(&link, piece + offset, sizeof link);
    return link;
}

void store_link(unsigned char* piece, size_t offset, unsigned char* link) {
    std::memcpy(piece + offset, &link, sizeof link);
}

size_t load_size(const unsigned char* piece) {
    uint64_t size;
    std::memcpy(&size, piece, sizeof size);
    return static_cast<size_t>(size);
}

void store_size(unsigned char* piece, size_t size) {
    uint64_t value = size;
    std::memcpy(piece, &value, sizeof value);
}

constexpr size_t HUGE_PAGE = 2u << 20;

size_t clamp_block_size(size_t size) {
    if (size < MemBuf::MIN_BLOCK) return MemBuf::MIN_BLOCK;
    if (size > MemBuf::MAX_BLOCK) return MemBuf::FALLBACK_BLOCK;
    return size;
}

}  // namespace

MemBuf::MemBuf(size_t size) {
    growth_ = clamp_block_size(size);
    first_ = current_ = new_block(growth_);
}

MemBuf::~MemBuf() {
    free_raw_blocks();
    for (Block* b = first_; b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
}

MemBuf::Block* MemBuf::new_block(size_t size) {
    if (size > SIZE_MAX - sizeof(Block) - HUGE_PAGE) fatal_error("MemBuf", "Not enough memory");
    Block* b = nullptr;
    if (size >= HUGE_PAGE) {
        // A large block (a whole catalog's nodes or text) is filled at once: in huge pages
        // it costs a few page faults instead of thousands.
        const size_t bytes = (sizeof(Block) + size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        b = static_cast<Block*>(std::aligned_alloc(HUGE_PAGE, bytes));
        if (b) (void)::madvise(b, bytes, MADV_HUGEPAGE);
    } else {
        b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    }
    if (!b) fatal_error("MemBuf", "Not enough memory");
    b->next = nullptr;
    b->size = size;
    b->used = 0;
    return b;
}

void MemBuf::free_raw_blocks() {
    for (Block* b = raw_; b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    raw_ = nullptr;
}

char* MemBuf::raw_block(size_t n) {
    Block* b = new_block(n);
    b->next = raw_;
    raw_ = b;
    return reinterpret_cast<char*>(b->data());
}

MemBuf::Block** MemBuf::raw_block_of(const void* p) {
    const auto* byte = static_cast<const unsigned char*>(p);
    for (Block** at = &raw_; *at; at = &(*at)->next)
        if (byte >= (*at)->data() && byte < (*at)->data() + (*at)->size) return at;
    return nullptr;
}

void MemBuf::hold_raw_pieces(const char* block, size_t count) {
    if (Block** at = raw_block_of(block)) (*at)->used += count;
}

void MemBuf::release_raw_block(const char* block) {
    Block** at = raw_block_of(block);
    if (!at) return;
    Block* b = *at;
    *at = b->next;
    std::free(b);
}

size_t MemBuf::raw_block_count() const {
    size_t count = 0;
    for (Block* b = raw_; b; b = b->next) ++count;
    return count;
}

bool MemBuf::in_raw_block(const void* p) const {
    const auto* byte = static_cast<const unsigned char*>(p);
    for (Block* b = raw_; b; b = b->next)
        if (byte >= b->data() && byte < b->data() + b->size) return true;
    return false;
}

void MemBuf::reset() {
    free_raw_blocks();
    if (!first_) return;
    for (Block* b = first_->next; b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    first_->next = nullptr;
    first_->used = 0;
    current_ = first_;
    for (auto& head : heads_) head = nullptr;
    table_ = nullptr;
    table_capacity_ = table_count_ = 0;
    empty_[0] = empty_[1] = 0;
}

size_t MemBuf::set_growth(size_t size) {
    if (!first_) return 0;
    if (size > growth_) growth_ = size > MAX_BLOCK ? FALLBACK_BLOCK : size;
    return growth_;
}

void MemBuf::restore_growth(size_t size) {
    if (first_) growth_ = clamp_block_size(size);
}

void MemBuf::reserve(size_t n) {
    if (!current_ || n <= current_->size - current_->used) return;
    start_block(clamp_block_size(n));
}

// The rest of the current block is filed for reuse and a new block of size bytes follows it.
void MemBuf::start_block(size_t size) {
    size_t rest = current_->size - current_->used;
    if (rest >= 8) file_piece(current_->data() + current_->used, rest);
    current_->used = current_->size;
    Block* b = new_block(size);
    current_->next = b;
    current_ = b;
}

unsigned MemBuf::list_of(size_t n) {
    size_t k = n - 8;
    if (k < EXACT_LISTS) return static_cast<unsigned>(k);
    return k <= 255 ? 80 : 81;
}

void* MemBuf::alloc(const void* source, size_t n) {
    if (!current_) {
        set_last_error(ERR_MEMORY);
        return nullptr;
    }
    if (n == 0) n = 1;
    unsigned char* piece = n >= 8 ? take_free(n) : nullptr;
    if (!piece) piece = bump(n);
    if (source) std::memcpy(piece, source, n);
    return piece;
}

unsigned char* MemBuf::take_free(size_t n) {
    unsigned list = list_of(n);
    if (list < EXACT_LISTS && heads_[list]) {
        unsigned char* piece = heads_[list];
        heads_[list] = load_link(piece, 0);
        return piece;
    }
    // A small request looks at the largest list only when the middle one is empty.
    if (list <= 80) list = heads_[80] ? 80 : 81;
    return take_best_fit(list, n);
}

unsigned char* MemBuf::take_best_fit(unsigned list, size_t n) {
    unsigned char* prev = nullptr;
    unsigned char* piece = heads_[list];
    while (piece && load_size(piece) < n) {
        prev = piece;
        piece = load_link(piece, RANGE_LINK_OFFSET);
    }
    if (!piece) return nullptr;

    unsigned char* best = piece;
    unsigned char* best_prev = prev;
    size_t best_size = load_size(piece);
    while (piece && best_size != n) {
        size_t size = load_size(piece);
        if (size == n || (size > n && size < best_size)) {
            best = piece;
            best_prev = prev;
            best_size = size;
        }
        prev = piece;
        piece = load_link(piece, RANGE_LINK_OFFSET);
    }

    unsigned char* after = load_link(best, RANGE_LINK_OFFSET);
    if (best_prev)
        store_link(best_prev, RANGE_LINK_OFFSET, after);
    else
        heads_[list] = after;

    if (best_size >= n + 8) {
        // Keep the front free and hand out the tail, so the free piece stays where it was.
        file_piece(best, best_size - n);
        return best + (best_size - n);
    }
    return best;
}

unsigned char* MemBuf::bump(size_t n) {
    if (n > current_->size - current_->used) {
        if (n > SIZE_MAX - growth_) fatal_error("MemBuf", "Not enough memory");
        start_block(n > growth_ ? growth_ + n : growth_);
    }
    unsigned char* piece = current_->data() + current_->used;
    current_->used += n;
    return piece;
}

void MemBuf::free(void* piece, size_t n) {
    if (!piece || !current_) return;
    if (raw_) {
        if (Block** at = raw_block_of(piece)) {
            Block* b = *at;
            if (b->used > 0 && --b->used == 0) {
                *at = b->next;
                std::free(b);
            }
            return;
        }
    }
    if (n < 8) return;
    file_piece(static_cast<unsigned char*>(piece), n);
}

void MemBuf::file_piece(unsigned char* piece, size_t n) {
    unsigned list = list_of(n);
    if (list < EXACT_LISTS) {
        store_link(piece, 0, heads_[list]);
    } else {
        store_size(piece, n);
        store_link(piece, RANGE_LINK_OFFSET, heads_[list]);
    }
    heads_[list] = piece;
}

char* MemBuf::strdup(const char* text) {
    if (!text) return empty_;
    return static_cast<char*>(alloc(text, std::strlen(text) + 1));
}

char16_t* MemBuf::wcsdup(const char16_t* text) {
    if (!text) return reinterpret_cast<char16_t*>(empty_);
    size_t count = 0;
    while (text[count]) ++count;
    size_t bytes = (count + 1) * sizeof(char16_t);
    // One spare byte lets the copy start on an even address whatever the bump position.
    auto* piece = static_cast<unsigned char*>(alloc(nullptr, bytes + 1));
    if (!piece) return nullptr;
    if (reinterpret_cast<uintptr_t>(piece) % alignof(char16_t)) ++piece;
    std::memcpy(piece, text, bytes);
    return reinterpret_cast<char16_t*>(piece);
}

const char* MemBuf::table_entry(size_t i) const {
    const char* text;
    std::memcpy(&text, table_ + i * sizeof text, sizeof text);
    return text;
}

void MemBuf::set_table_entry(size_t i, const char* text) {
    std::memcpy(table_ + i * sizeof text, &text, sizeof text);
}

namespace {

// FNV-1a over the bytes, started from a value drawn once per process, so a crafted
// document cannot line its names up on one slot.
size_t hash_text(const char* text) {
    static const size_t seed = [] {
        std::random_device device;
        return (static_cast<size_t>(device()) << 32) ^ device() ^ 0xcbf29ce484222325ull;
    }();
    size_t h = seed;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    return h ^ (h >> 29);
}

}  // namespace

// Open addressing with linear probing over a power-of-two table: the slot of the text, or
// the empty slot where it belongs.
size_t MemBuf::table_search(const char* key, bool& found) const {
    found = false;
    if (table_capacity_ == 0) return 0;
    const size_t mask = table_capacity_ - 1;
    for (size_t at = hash_text(key) & mask;; at = (at + 1) & mask) {
        const char* entry = table_entry(at);
        if (!entry) return at;
        if (std::strcmp(entry, key) == 0) {
            found = true;
            return at;
        }
    }
}

bool MemBuf::grow_table() {
    // The old array is abandoned, so a fixed step would make many distinct names cost
    // memory quadratic in their number; doubling keeps the abandoned arrays below the live one.
    const size_t capacity = table_capacity_ < 64 ? 64 : table_capacity_ * 2;
    auto* grown = static_cast<unsigned char*>(alloc(nullptr, capacity * sizeof(const char*)));
    if (!grown) return false;
    std::memset(grown, 0, capacity * sizeof(const char*));
    unsigned char* old = table_;
    const size_t old_capacity = table_capacity_;
    table_ = grown;  // the old array is abandoned to the pool
    table_capacity_ = capacity;
    for (size_t i = 0; i < old_capacity; ++i) {
        const char* text;
        std::memcpy(&text, old + i * sizeof text, sizeof text);
        if (!text) continue;
        bool found;
        set_table_entry(table_search(text, found), text);
    }
    return true;
}

const char* MemBuf::intern(const char* text, size_t length) {
    if (!text) return empty_;
    char local[INTERN_WHOLE];
    const char* key = text;
    if (length < INTERN_WHOLE) {
        std::memcpy(local, text, length);
        local[length] = 0;
        key = local;
    }
    bool found;
    size_t at = table_search(key, found);
    if (found) return table_entry(at);
    // At most three quarters full, so a probe meets an empty slot soon.
    if ((table_count_ + 1) * 4 > table_capacity_ * 3) {
        if (!grow_table()) return nullptr;
        at = table_search(key, found);
    }
    char* copy = strdup(key);
    if (!copy) return nullptr;
    set_table_entry(at, copy);
    ++table_count_;
    return copy;
}

bool MemBuf::is_interned(const char* text) const {
    if (!text) return false;
    bool found;
    table_search(text, found);
    return found;
}

size_t MemBuf::block_count() const {
    size_t count = 0;
    for (const Block* b = first_; b; b = b->next) ++count;
    return count;
}

size_t MemBuf::first_block_size() const {
    return first_ ? first_->size : 0;
}

size_t MemBuf::total_size() const {
    size_t total = 0;
    for (const Block* b = first_; b; b = b->next) total += b->size;
    return total;
}
