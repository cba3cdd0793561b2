/*
 * Keeps the coffer's backup definitions as one "backups" document and moves single definitions in
 * and out of it as values. Reading walks a "backup" element into a BackupDefinition and records,
 * for each line, the index of the stored "line" it came from. Writing walks a value back over an
 * element and touches only fields whose text differs. The stamps and line folder ids are read but
 * never written. load and assign fall back to an empty "backups" document when they fail, keeping
 * the failure's code as last error.
 */
#include "client/backup_definitions.h"

#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"

#include <cstddef>

namespace {

using node = xml::node;

// One mask list: its holder element, the repeated element inside it, and the BackupLineRules
// member it fills, so includes and excludes share one read path and one write path.
struct MaskKind {
    const char* holder;
    const char* element;
    std::vector<std::string> BackupLineRules::*texts;
};
constexpr MaskKind kIncludes{"includes", "include", &BackupLineRules::includes};
constexpr MaskKind kExcludes{"excludes", "exclude", &BackupLineRules::excludes};

// A field counts as set when it holds a text: an empty one reads as never set, as the
// dialogs always read it.
std::optional<std::string> set_text_of(const node* parent, const char* name) {
    std::string text = xml_nodes::child_text(parent, name);
    if (text.empty()) return std::nullopt;
    return text;
}

// Every element is taken, empty texts too, so a value read and handed back unchanged compares
// equal and nothing is rewritten.
std::vector<std::string> mask_texts(const node* line, const MaskKind& kind) {
    std::vector<std::string> out;
    for (const node* m : xml_nodes::children(xml_nodes::child(line, kind.holder), kind.element))
        out.push_back(xml_nodes::text_of(m));
    return out;
}

BackupDefinitionLine read_line(const node* l, int index) {
    BackupDefinitionLine line;
    line.rules.dirname = xml_nodes::child_text(l, "dirname");
    // subdir stays none when its text is empty, which write_line later takes as leave the stored
    // field alone.
    if (auto subdir = set_text_of(l, "subdir")) line.rules.subdir = xml::read_bool(subdir->c_str());
    line.rules.includes = mask_texts(l, kIncludes);
    line.rules.excludes = mask_texts(l, kExcludes);
    line.folder_id = xml_nodes::child_text(l, "folder_id");
    // The position among the definition's "line" elements, which write_lines uses to find this
    // line again.
    line.stored = index;
    return line;
}

Timestamp stamp_of(const node* backup, const char* name) {
    const std::string text = xml_nodes::child_text(backup, name);
    // An empty stamp reads as 0, meaning never.
    return text.empty() ? 0 : time_parse(text);
}

BackupDefinition read_definition(const node* b) {
    BackupDefinition d;
    d.name = xml_nodes::child_text(b, "name");
    d.destination_id = xml_nodes::child_text(b, "destination_id");
    if (auto type = set_text_of(b, "compression_type")) d.compression_type = xml::read_int(type->c_str());
    d.last_backup = stamp_of(b, "last_backup");
    d.last_restore = stamp_of(b, "last_restore");
    int index = 0;
    for (const node* l : xml_nodes::children(b, "line")) d.lines.push_back(read_line(l, index++));
    return d;
}

// Each write below touches a field only when its value differs, so an unchanged field
// keeps its bytes and a new one goes to the end, where the dialogs always put it.
// Repeated elements stay together: a new one follows the last of its name.
xml::node* add_repeated(xml& doc, node* parent, const char* name) {
    const std::vector<node*> same = xml_nodes::children(parent, name);
    return xml_nodes::add_after(doc, parent, same.empty() ? nullptr : same.back(), name);
}

int write_text(xml& doc, node* parent, const char* name, const std::string& value) {
    // When the stored text already equals the value nothing is written, so the element keeps its
    // place and bytes.
    if (xml_nodes::child_text(parent, name) == value) return 0;
    return xml_nodes::set_child_text(doc, parent, name, value);
}

int write_masks(xml& doc, node* line, const MaskKind& kind, const std::vector<std::string>& texts) {
    if (mask_texts(line, kind) == texts) return 0;
    node* holder = xml_nodes::child_element(doc, line, kind.holder);
    if (!holder) return fail(ERR_BAD_DATA);
    // Masks are plain texts: the ones that stay keep their place, the changed part is
    // written anew.
    const std::vector<node*> old = xml_nodes::children(holder, kind.element);
    // Example: stored *.c, *.h, *.o and value *.c, *.txt: same ends at 1, so *.h and *.o are
    // removed and *.txt is appended after *.c.
    std::size_t same = 0;
    while (same < old.size() && same < texts.size() && xml_nodes::text_of(old[same]) == texts[same]) ++same;
    for (std::size_t i = same; i < old.size(); ++i) xml_nodes::remove(doc, holder, old[i]);
    for (std::size_t i = same; i < texts.size(); ++i) {
        node* m = add_repeated(doc, holder, kind.element);
        if (!m || xml_nodes::set_text(doc, m, texts[i])) return 1;
    }
    return 0;
}

// Masks first, then the folder: the order in which the line dialog writes a new line.
int write_line(xml& doc, node* line, const BackupLineRules& rules) {
    if (write_masks(doc, line, kIncludes, rules.includes) ||
        write_masks(doc, line, kExcludes, rules.excludes) || write_text(doc, line, "dirname", rules.dirname))
        return 1;
    // A subdir of none leaves any stored subdir as it is.
    if (!rules.subdir) return 0;
    const std::optional<std::string> stored = set_text_of(line, "subdir");
    // A stored text that reads as the same bool is left as it is, whatever its spelling.
    if (stored && xml::read_bool(stored->c_str()) == *rules.subdir) return 0;
    return xml_nodes::set_child_text(doc, line, "subdir", *rules.subdir ? "yes" : "no");
}

int write_lines(xml& doc, node* backup, const std::vector<BackupDefinitionLine>& lines) {
    const std::vector<node*> stored = xml_nodes::children(backup, "line");
    // All indexes are checked before anything is removed: one past the stored lines, or the same
    // index twice, gives ERR_BAD_PARAMETER with the lines untouched.
    std::vector<bool> kept(stored.size(), false);
    for (const BackupDefinitionLine& l : lines) {
        if (l.stored < 0) continue;
        if (static_cast<std::size_t>(l.stored) >= stored.size() || kept[static_cast<std::size_t>(l.stored)])
            return fail(ERR_BAD_PARAMETER);
        kept[static_cast<std::size_t>(l.stored)] = true;
    }
    // Stored lines that no value line claims are deleted before any write.
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!kept[i]) xml_nodes::remove(doc, backup, stored[i]);
    for (const BackupDefinitionLine& l : lines) {
        node* line =
            l.stored >= 0 ? stored[static_cast<std::size_t>(l.stored)] : add_repeated(doc, backup, "line");
        if (!line || write_line(doc, line, l.rules)) return 1;
    }
    return 0;
}

// The lines first, then the definition's own fields: the order in which the definition
// dialog writes a new definition.
int write_definition(xml& doc, node* backup, const BackupDefinition& d) {
    if (write_lines(doc, backup, d.lines) || write_text(doc, backup, "name", d.name) ||
        write_text(doc, backup, "destination_id", d.destination_id))
        return 1;
    // Same rule as subdir: none leaves the stored compression type alone, and an equal stored
    // number is not rewritten.
    if (!d.compression_type) return 0;
    const std::optional<std::string> stored = set_text_of(backup, "compression_type");
    if (stored && xml::read_int(stored->c_str()) == *d.compression_type) return 0;
    return xml_nodes::set_child_text(doc, backup, "compression_type", std::to_string(*d.compression_type));
}

}  // namespace

int read_backup_definition(xml& defs, unsigned short cursor, BackupDefinition& out) {
    const node* backup = defs.cursor_base(cursor);
    if (!backup) return fail(ERR_BAD_PARAMETER);
    out = read_definition(backup);
    return 0;
}

BackupDefinitions::BackupDefinitions() {
    // If creating the root fails, the document is cleared.
    if (doc_.create(nullptr, "backups")) doc_.clear();
}

int BackupDefinitions::load() {
    if (DataMan::load_backup_definitions(doc_)) {
        // The guard keeps the request's code as last error while the document is rebuilt empty.
        const LastErrorGuard keep;
        doc_.clear();
        if (doc_.create(nullptr, "backups")) doc_.clear();
        return 1;
    }
    // A stored document holds no change marks; one written by an older run may, and a
    // mark would be sent back with the next save.
    (void)doc_.clear_different_marks(0);
    return 0;
}

int BackupDefinitions::save() {
    // Marks are cleared before sending so none goes out with the document; a failure there sends
    // nothing.
    if (doc_.clear_different_marks(0)) return 1;
    return DataMan::put_backup_defs(doc_);
}

int BackupDefinitions::assign(xml& source) {
    // On either failure the model is reset to an empty "backups", and the guard keeps the failing
    // call's code.
    if (doc_.create(nullptr, "backups") || doc_.copy_element(0, "backups", source, 0, "backups")) {
        const LastErrorGuard keep;
        if (doc_.create(nullptr, "backups")) doc_.clear();
        return 1;
    }
    return 0;
}

int BackupDefinitions::size() const {
    // Only "backup" children count, so at, element, index_of and add all share one indexing in
    // document order.
    return static_cast<int>(xml_nodes::children(doc_.root(), "backup").size());
}

xml::node* BackupDefinitions::element(int index) const {
    const std::vector<node*> all = xml_nodes::children(doc_.root(), "backup");
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return nullptr;
    return all[static_cast<std::size_t>(index)];
}

BackupDefinition BackupDefinitions::at(int index) const {
    const node* b = element(index);
    return b ? read_definition(b) : BackupDefinition{};
}

int BackupDefinitions::index_of(const std::string& name) const {
    int index = 0;
    for (const node* b : xml_nodes::children(doc_.root(), "backup")) {
        if (xml_nodes::child_text(b, "name") == name) return index;
        ++index;
    }
    return -1;
}

bool BackupDefinitions::name_taken(const std::string& name, const std::string& own_name) const {
    for (const node* b : xml_nodes::children(doc_.root(), "backup")) {
        const std::string other = xml_nodes::child_text(b, "name");
        // A name equal to own_name is never taken, since every definition carrying own_name is
        // skipped. Example: own_name "Daily" and name "Daily" give false even with two definitions
        // named "Daily".
        if (other != own_name && other == name) return true;
    }
    return false;
}

std::vector<std::string> BackupDefinitions::other_destinations(const std::string& own_name) const {
    std::vector<std::string> out;
    for (const node* b : xml_nodes::children(doc_.root(), "backup")) {
        // Every definition named own_name is skipped, so an empty own_name also skips all unnamed
        // definitions.
        if (xml_nodes::child_text(b, "name") == own_name) continue;
        if (std::string id = xml_nodes::child_text(b, "destination_id"); !id.empty()) out.push_back(id);
    }
    return out;
}

int BackupDefinitions::add(const BackupDefinition& definition, int& index) {
    index = -1;
    node* b = xml_nodes::add(doc_, doc_.root(), "backup");
    if (!b) return 1;
    // A failed write removes the half-built element, so the model keeps no partial definition; the
    // guard keeps the write's code.
    if (write_definition(doc_, b, definition)) {
        const LastErrorGuard keep;
        xml_nodes::remove(doc_, doc_.root(), b);
        return 1;
    }
    // The appended element is the last "backup" child.
    index = size() - 1;
    return 0;
}

int BackupDefinitions::replace(int index, const BackupDefinition& definition) {
    node* b = element(index);
    if (!b) return fail(ERR_BAD_PARAMETER);
    // The value's stored line indexes must come from a read of this same element, since
    // write_lines matches lines by them.
    return write_definition(doc_, b, definition);
}

int BackupDefinitions::remove(int index) {
    node* b = element(index);
    if (!b) return fail(ERR_BAD_PARAMETER);
    xml_nodes::remove(doc_, doc_.root(), b);
    return 0;
}
