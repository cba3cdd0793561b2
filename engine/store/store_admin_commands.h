// The store module's store and container administration commands: each calls the matching
// `StoreHandler` operation and attaches the refreshed store catalog ("store_catalog"). Who
// may send them is the authentication module's check.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

[[nodiscard]] int32_t get_store_catalog(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t new_store(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t modify_store(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t delete_store(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t new_container(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t modify_container(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t delete_container(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t set_as_primary_container(xml& request, xml& response, unsigned short return_cursor);
// Runs the check over the store named (all stores when none is); nothing is attached.
[[nodiscard]] int32_t check_store_consistency(xml& request, xml& response, unsigned short return_cursor);

}  // namespace StoreModule
