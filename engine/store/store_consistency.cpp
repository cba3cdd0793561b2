// The consistency check of the stores' copies. It arrives with the store administration;
// until then the load goes on without it.
#include "engine/store/store_handler.h"

namespace StoreHandler {

int check_store_consistency(const char*) {
    return 0;
}

}  // namespace StoreHandler
