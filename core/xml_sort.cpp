// Sorting repeated elements by the text of a key below each of them. The sort is stable,
// so elements with equal keys keep their order and a repeated sort changes nothing.
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "core/xml_steps.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

using xml_steps::SplitPath;
using xml_steps::StepReader;

namespace {

struct Keyed {
    const char* key;  // null: the element has no key
    xml::node* n;
};

long long read_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value > (1LL << 58)) break;  // far beyond any stored number; keeps clear of overflow
        value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

int compare_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a);
        int y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y || !x) return x - y;
    }
}

int compare_keys(const char* a, const char* b, unsigned flags) {
    if (flags & xml::SORT_NUMERIC) {
        long long x = read_number(a);
        long long y = read_number(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (flags & xml::SORT_BYTES) return std::strcmp(a, b);
    return compare_ignoring_case(a, b);
}

// Each step of the key path takes the first child of that name; a missing step: no key.
const char* key_of(const xml::node* n, const char* key_path) {
    if (key_path && *key_path) {
        StepReader steps{key_path};
        while (n && steps.next()) n = xml::find_child(n, steps.step, steps.length);
        if (!n) return nullptr;
    }
    return n->text ? n->text : "";
}

// Relinks parent's children: the others in their order, with the sorted run in the place of
// the last node of the run (after run_at of the others).
template <typename Run, typename NodeOf>
void relink(xml::node* parent, const std::vector<xml::node*>& others, size_t run_at, const Run& run,
            NodeOf node_of) {
    std::vector<xml::node*> order;
    order.reserve(others.size() + run.size());
    order.insert(order.end(), others.begin(), others.begin() + static_cast<std::ptrdiff_t>(run_at));
    for (const auto& r : run) order.push_back(node_of(r));
    order.insert(order.end(), others.begin() + static_cast<std::ptrdiff_t>(run_at), others.end());
    parent->first_child = order.front();
    for (size_t i = 0; i + 1 < order.size(); ++i) order[i]->next = order[i + 1];
    order.back()->next = nullptr;
}

}  // namespace

int xml::sort_elements(unsigned short cursor, const char* path, const char* key_path, unsigned flags) {
    char buffer[MAX_PATH + 1];
    SplitPath split;
    const char* prepared = split_at_cursor(cursor, path, buffer, split);
    if (!prepared) return 1;
    node* parent = resolve(cursor, split.parent);
    if (!parent) return fail(ERR_BAD_DATA);
    size_t name_length = std::strlen(split.last);

    try {
        std::vector<Keyed> matching;
        std::vector<node*> others;
        size_t run_at = 0;  // the run goes where the last matching node stood
        for (node* n = parent->first_child; n; n = n->next) {
            if (!is_comment(n) && !segment_differs(split.last, name_length, n->name)) {
                matching.push_back({key_of(n, key_path), n});
                run_at = others.size();
            } else {
                others.push_back(n);
            }
        }
        if (matching.size() < 2) return 0;

        const bool descending = flags & SORT_DESCENDING;
        std::stable_sort(matching.begin(), matching.end(), [&](const Keyed& a, const Keyed& b) {
            // Elements without a key go last in ascending order, first in descending.
            if (!a.key || !b.key) return descending ? (!a.key && b.key) : (a.key && !b.key);
            int order = compare_keys(a.key, b.key, flags);
            return descending ? order > 0 : order < 0;
        });

        relink(parent, others, run_at, matching, [](const Keyed& k) { return k.n; });
        recount_ordinals(parent, matching.front().n->name);
    } catch (const std::bad_alloc&) {
        fatal_error("xml", "Not enough memory");
    }
    return 0;
}

void xml_nodes::sort_children_by(xml& doc, node* parent, const char* name,
                                 const std::function<std::string(const node*)>& key_of) {
    if (!parent) return;
    try {
        // The keys are lowered once, so each comparison is a plain byte comparison, and the
        // sort moves small records, not the keys.
        struct Made {
            const char* key;
            node* n;
        };
        std::vector<std::string> keys;
        std::vector<node*> others;
        std::vector<node*> matching;
        size_t run_at = 0;
        for (node* n = parent->first_child; n; n = n->next) {
            if (!xml::is_attribute(n) && !xml::is_comment(n) && std::strcmp(n->name, name) == 0) {
                std::string key = key_of(n);
                for (char& c : key)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
                keys.push_back(std::move(key));
                matching.push_back(n);
                run_at = others.size();
            } else {
                others.push_back(n);
            }
        }
        if (matching.size() < 2) return;
        std::vector<Made> run;
        run.reserve(matching.size());
        for (size_t i = 0; i < matching.size(); ++i) run.push_back({keys[i].c_str(), matching[i]});
        std::stable_sort(run.begin(), run.end(),
                         [](const Made& a, const Made& b) { return std::strcmp(a.key, b.key) < 0; });
        relink(parent, others, run_at, run, [](const Made& m) { return m.n; });
        doc.recount_ordinals(parent, run.front().n->name);
    } catch (const std::bad_alloc&) {
        fatal_error("xml", "Not enough memory");
    }
}
