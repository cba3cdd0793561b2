/*
 * Copies only the marked fields of a record the client sent into the stored record. A field is
 * marked either by an attribute named after it with "__different__" appended, or by
 * "__different__" on its own child element. The contact copy covers the postal fields, the e-mail
 * and the phones. Phones are matched by their "__id__", and a new id from new_item_id goes to each
 * phone the client made itself.
 */
#include "engine/authent/marked_fields.h"

#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"

#include <string>

namespace authent {
namespace {

// Example: <phone phone_type__different__="yes"> marks the attribute phone_type, and <email
// __different__="yes"> marks the element.
constexpr const char* MARK = "__different__";
constexpr const char* POSTAL_FIELDS[] = {"name",   "organization", "street", "city",
                                         "region", "zip",          "country"};

// Attributes are kept as child nodes that xml::is_attribute tells apart, so the children are
// walked and compared by name.
bool is_attribute_of(const xml::node* element, const char* name) {
    for (const xml::node* n = element ? element->first_child : nullptr; n; n = n->next)
        if (xml::is_attribute(n) && n->name && std::string(n->name) == name) return true;
    return false;
}

// An attribute's value, or else the child element's text.
std::string value_of(const xml::node* element, const char* name) {
    // The attribute is preferred when both exist, so a field can arrive in either form.
    if (is_attribute_of(element, name)) return xml_nodes::attribute(element, name);
    return xml_nodes::child_text(element, name);
}

xml::node* phone_with_id(xml::node* parent, const std::string& id) {
    // The first phone with that id wins.
    for (xml::node* phone : xml_nodes::children(parent, "phone"))
        if (xml_nodes::attribute(phone, "__id__") == id) return phone;
    return nullptr;
}

// A phone is matched by its "__id__"; one the client made itself (none yet, or one
// beginning with '?') gets a new id and is added.
int copy_marked_phones(xml& doc, xml::node* to, const xml::node* from) {
    for (const xml::node* phone : xml_nodes::children(from, "phone")) {
        const bool type_marked = is_marked(phone, "phone_type");
        const bool number_marked = is_marked(phone, "phone_number");
        // Phones with neither field marked are left as stored.
        if (!type_marked && !number_marked) continue;
        // The id is cut to ITEM_ID_MAX bytes before matching, so a longer id is matched by its
        // first 10 bytes.
        std::string id = utf8_cut(xml_nodes::attribute(phone, "__id__"), ITEM_ID_MAX);
        if (id.empty() || id[0] == '?') id = AuthentModule::new_item_id();
        xml::node* stored = phone_with_id(to, id);
        // An id that is not stored yet, whether fresh or sent by the client, adds a phone under
        // that id.
        if (!stored) {
            stored = xml_nodes::add(doc, to, "phone");
            if (!stored || xml_nodes::set_attribute(doc, stored, "__id__", id)) return 1;
        }
        // The type is stored as an attribute of the phone, while the number goes through
        // copy_marked and becomes a child element.
        if (type_marked &&
            xml_nodes::set_attribute(doc, stored, "phone_type",
                                     utf8_cut(value_of(phone, "phone_type"), CONTACT_TEXT_MAX)))
            return 1;
        if (number_marked && copy_marked(doc, stored, phone, "phone_number", CONTACT_TEXT_MAX)) return 1;
    }
    return 0;
}

}  // namespace

bool is_marked(const xml::node* element, const char* name) {
    if (!element) return false;
    // Either the "<name>__different__" attribute on element, or the mark on element's child called
    // name.
    if (xml_nodes::attribute(element, (std::string(name) + MARK).c_str()) == "yes") return true;
    return is_marked(xml_nodes::child(element, name));
}

bool is_marked(const xml::node* element) {
    return element && xml_nodes::attribute(element, MARK) == "yes";
}

int copy_marked(xml& doc, xml::node* to, const xml::node* from, const char* name, std::size_t max,
                bool* copied) {
    // Cleared first, so it stays false on every early return.
    if (copied) *copied = false;
    if (!is_marked(from, name)) return 0;
    // A marked field with nowhere to go is bad data, not a missing-memory failure.
    if (!to) return fail(ERR_BAD_DATA);
    if (xml_nodes::set_child_text(doc, to, name, utf8_cut(value_of(from, name), max))) return 1;
    if (copied) *copied = true;
    return 0;
}

int copy_marked_contact(xml& doc, xml::node* to, const xml::node* from) {
    if (const xml::node* address = xml_nodes::child(from, "postal_address")) {
        for (const char* field : POSTAL_FIELDS) {
            if (!is_marked(address, field)) continue;
            // The address under to is fetched only for a marked field; a null result makes
            // copy_marked fail with ERR_BAD_DATA.
            xml::node* stored = xml_nodes::child_element(doc, to, "postal_address");
            if (copy_marked(doc, stored, address, field, CONTACT_TEXT_MAX)) return 1;
        }
    }
    // The e-mail is copied before the phones, and the first failure stops the copy, leaving the
    // fields already copied in place.
    if (copy_marked(doc, to, from, "email", CONTACT_TEXT_MAX)) return 1;
    return copy_marked_phones(doc, to, from);
}

}  // namespace authent
