// The store module's handlers that open, close and publish a coffer's catalog.
#pragma once

#include "core/xml_document.h"

#include <cstdint>

namespace StoreModule {

[[nodiscard]] int32_t login(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t logout(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t new_coffer(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t set_coffer_key(xml& request, xml& response, unsigned short return_cursor);
[[nodiscard]] int32_t get_coffer_catalog(xml& request, xml& response, unsigned short return_cursor);

}  // namespace StoreModule
