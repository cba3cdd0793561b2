// Copying what the user changed: the client marks every field of an attached record that
// differs from the record it was given ("__different__"), and the handlers copy only the
// marked fields into the stored record.
#pragma once

#include "core/xml_document.h"

#include <cstddef>

namespace authent {

// Ids and login names 16, the other texts of contacts 128, a phone's "__id__" 10.
constexpr std::size_t CONTACT_TEXT_MAX = 128;
constexpr std::size_t ITEM_ID_MAX = 10;

// Whether the named child element or attribute of element carries the mark.
bool is_marked(const xml::node* element, const char* name);
// Whether the element itself carries the mark.
bool is_marked(const xml::node* element);

// Copies the named child of from into to when it is marked, cut to max bytes. copied
// (optional) tells whether it was. 1 without memory.
[[nodiscard]] int copy_marked(xml& doc, xml::node* to, const xml::node* from, const char* name,
                              std::size_t max, bool* copied = nullptr);
// The marked fields of a postal address, the e-mail and the phones under from (a client
// or a user record) into to.
[[nodiscard]] int copy_marked_contact(xml& doc, xml::node* to, const xml::node* from);

}  // namespace authent
