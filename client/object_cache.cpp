#include "client/object_cache.h"

#include "core/last_error.h"

namespace DataMan {

int get_cached_object(xml&) {
    return fail(ERR_FAILED);
}

}  // namespace DataMan
