// `Coffers`: the open coffers of the engine, one "coffer" element per coffer that has a
// logged-in session, holding its catalog ("coffer_catalog"), whether the catalog changed
// since it was last written ("modified") and its number of logins ("login_counter").
// Coffers are found by comparing their catalog's "coffer_id", never through a path built
// from a request.
#pragma once

#include "core/xml_document.h"

#include <string>

namespace StoreModule {

// The document itself (no root before start or after end).
xml& coffers();
[[nodiscard]] int create_coffers();
void destroy_coffers();

// "operator", "support" and "manager" name requesters that never open a coffer.
bool is_special_coffer(const std::string& coffer_id);

// Whether an open coffer's catalog holds a pack or folder of that id (new ids skip it).
bool id_in_open_catalogs(const std::string& id);

// Opens a cursor based on the open coffer's "coffer" element (its paths start with
// "coffer/"); 1 when the coffer is not open.
[[nodiscard]] int open_coffer(const std::string& coffer_id, unsigned short* out_cursor);
// Drops the open coffer (its catalog is not written).
void close_coffer(const std::string& coffer_id);
// The "coffer" element of an open coffer, or null.
xml::node* find_coffer(const std::string& coffer_id);

// The coffer lookup of the handlers: the request header's coffer and user ids (at most 16
// bytes each) and a cursor on the open coffer. When it is not open: the trace "Coffer not
// in Coffers table (%s)", "return/code" ENGINE_INTERNAL_ERROR and 1.
[[nodiscard]] int lookup_coffer(xml& request, xml& response, unsigned short return_cursor,
                                std::string& coffer_id, std::string& user_id, unsigned short* out_cursor);

// Whether "modified" is "yes"; and setting it.
bool is_modified(unsigned short coffer_cursor);
void set_modified(unsigned short coffer_cursor, bool modified);

}  // namespace StoreModule
