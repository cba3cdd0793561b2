// The coffer quota: a request may carry the coffer's quota in MB, which the
// authentication module's write check puts there from the database; the store module
// refuses a pack that would take the coffer's packs over it.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

constexpr uint64_t QUOTA_MB = 1048576;

// "Envelope/Body/<command>/coffer_quota" in MB; 0 (no quota) when absent or not a number.
uint64_t request_quota(xml& request, const char* command);

// The whole MB of the coffer's packs with `added` bytes more: the "size" of every pack
// element of the catalog but `except`, summed in whole MB and a byte remainder. A walk of
// any catalog; the commands ask the open coffer's index instead (indexed_megabytes).
uint64_t used_megabytes(const xml::node* catalog, uint64_t added, const xml::node* except = nullptr);

// True when a quota is set and is below the MB used.
inline bool quota_exceeded(uint64_t quota_mb, uint64_t used_mb) {
    return quota_mb != 0 && quota_mb < used_mb;
}

}  // namespace StoreModule
