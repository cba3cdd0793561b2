/*
 * Loads, reads and writes the two view-state settings, each as an XML document held in its object.
 * load goes through load_state, which falls back to an empty document with the expected root. The
 * getters read child elements of that root, and the setters edit it. ListViewState's setters
 * change single children, so other elements stay as stored. TreeViewState::set rebuilds the whole
 * document instead. save writes the document back under the same setting name and returns its
 * status.
 */
#include "client/view_states.h"

#include "codec/settings.h"
#include "core/xml_nodes.h"

namespace DataMan {
namespace {

constexpr const char* LIST_ROOT = "ListViewState";
constexpr const char* TREE_ROOT = "TreeViewState";

void load_state(xml& doc, const char* value, const char* root) {
    // A failed load, or a stored document whose root is some other element, is replaced by an
    // empty one with the expected root, so later reads and writes find that root.
    if (settings_load_xml(value, doc, root) || !xml_nodes::at(doc, root)) (void)doc.create(nullptr, root);
}

}  // namespace

void ListViewState::load() {
    load_state(doc_, SETTING_LIST_VIEW_STATE, LIST_ROOT);
}

std::string ListViewState::child_text(const char* name) const {
    return xml_nodes::child_text(doc_.root(), name);
}

int ListViewState::sort_by() const {
    const std::string by = child_text("sort_by");
    // Only one digit from '0' to one below COLUMN_COUNT is accepted: with 4 columns "3" gives 3,
    // while "4", "12" or "" give column 0.
    return by.size() == 1 && by[0] >= '0' && by[0] < '0' + COLUMN_COUNT ? by[0] - '0' : 0;
}

bool ListViewState::sort_down() const {
    const std::string down = child_text("sort_down");
    // An absent or empty element counts as true, the same value add_missing_sort writes ("yes").
    return down.empty() || xml::read_bool(down.c_str());
}

std::string ListViewState::selected_pack_id() const {
    return child_text("selected_pack_id");
}

void ListViewState::add_missing_sort() {
    xml::node* root = doc_.root();
    // Only absent elements are added, so stored values stay, even ones sort_by would read as 0.
    if (!xml_nodes::child(root, "sort_by")) (void)xml_nodes::set_child_text(doc_, root, "sort_by", "0");
    if (!xml_nodes::child(root, "sort_down")) (void)xml_nodes::set_child_text(doc_, root, "sort_down", "yes");
}

void ListViewState::set_sort(int by, bool down) {
    xml::node* root = doc_.root();
    (void)xml_nodes::set_child_text(doc_, root, "sort_by", std::to_string(by));
    (void)xml_nodes::set_child_text(doc_, root, "sort_down", down ? "yes" : "no");
}

void ListViewState::set_selected_pack_id(const std::string& id) {
    (void)xml_nodes::set_child_text(doc_, doc_.root(), "selected_pack_id", id);
}

int ListViewState::save() {
    return settings_save_xml(SETTING_LIST_VIEW_STATE, doc_);
}

void TreeViewState::load() {
    load_state(doc_, SETTING_TREE_VIEW_STATE, TREE_ROOT);
}

std::vector<std::string> TreeViewState::expanded_ids() const {
    std::vector<std::string> out;
    for (const xml::node* n : xml_nodes::children(doc_.root(), "expanded_pack_id"))
        out.push_back(xml_nodes::text_of(n));
    return out;
}

std::string TreeViewState::selected_id() const {
    return xml_nodes::child_text(doc_.root(), "selected_pack_id");
}

void TreeViewState::set(const std::vector<std::string>& expanded, const std::string& selected) {
    // create starts a new document, dropping every element the old one held; if it fails, nothing
    // is added.
    if (doc_.create(nullptr, TREE_ROOT)) return;
    int i = 0;
    for (const std::string& id : expanded) {
        // Each id appends an element and then fills it through an indexed path; i is the index of
        // the element just added, counting from 0 as this code uses it. A failure stops here,
        // leaving the ids done so far and no selected_pack_id.
        if (doc_.add_element(0, "TreeViewState/expanded_pack_id") ||
            doc_.set_text(0, xml::format_path("TreeViewState/expanded_pack_id[%d]", i).c_str(), id.c_str()))
            return;
        ++i;
    }
    (void)doc_.set_text(0, "TreeViewState/selected_pack_id", selected.c_str());
}

int TreeViewState::save() {
    return settings_save_xml(SETTING_TREE_VIEW_STATE, doc_);
}

}  // namespace DataMan
