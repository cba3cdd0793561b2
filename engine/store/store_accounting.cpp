#include "engine/store/store_accounting.h"

namespace {

// Folds an undersize below -1 MB into the free MB: whole MB are given back, and a part
// MB counts as a whole one given back with the rest of it still owed.
StoreSpace fold_negative(StoreSpace space, int64_t u) {
    const int64_t k = -u / STORE_MB;
    const int64_t r = -u % STORE_MB;
    space.free_mb += k;
    if (r > 0) {
        space.free_mb += 1;
        space.undersize = STORE_MB - r;
    } else {
        space.undersize = 0;
    }
    return space;
}

}  // namespace

bool store_has_room(const StoreSpace& space, int64_t size) {
    const int64_t need = space.undersize + size;
    const int64_t need_mb = need <= 0 ? 0 : (need + STORE_MB - 1) / STORE_MB;
    return need_mb <= space.free_mb;
}

StoreSpace account_store_write(const StoreSpace& space, int64_t new_size, int64_t old_size) {
    const int64_t u = space.undersize + new_size - old_size;
    StoreSpace out = space;
    if (u > STORE_MB) {
        out.free_mb -= u / STORE_MB;
        out.undersize = u % STORE_MB;
        if (out.free_mb < 0) out.free_mb = 0;
        return out;
    }
    if (u < -STORE_MB) return fold_negative(space, u);
    out.undersize = u;
    return out;
}

StoreSpace account_store_delete(const StoreSpace& space, int64_t size) {
    const int64_t u = space.undersize - size;
    if (u < -STORE_MB) return fold_negative(space, u);
    StoreSpace out = space;
    out.undersize = u;
    return out;
}
