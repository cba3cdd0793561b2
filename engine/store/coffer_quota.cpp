/*
 * Reads a coffer quota from a request and counts the whole MB a catalog's packs use, by walking
 * its elements.
 */
#include "engine/store/coffer_quota.h"

#include "core/xml_nodes.h"
#include "engine/store/catalog_change.h"
#include "engine/store/catalog_index.h"

#include <cstdlib>

namespace StoreModule {

uint64_t request_quota(xml& request, const char* command) {
    const std::string text = body_field(request, command, "coffer_quota", 128);
    // Empty text, or text not starting with a digit, gives 0; strtoull stops at the first
    // non-digit, so "12MB" gives 12.
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Only elements of type "pack" count, `except` left out; PackSizes keeps the sum from wrapping.
uint64_t used_megabytes(const xml::node* catalog, uint64_t added, const xml::node* except) {
    PackSizes sizes;
    for (const xml::node* element : xml_nodes::children(catalog, "pack"))
        if (element != except && xml_nodes::child_text(element, "pack_type") == "pack")
            sizes.add(element_size(element));
    return sizes.megabytes_with(added);
}

}  // namespace StoreModule
