// Square-bracket path filters select an element by moving the cursor: '[name=value]' by a
// child's text, '[=value]' by the element's own text, '[N]' by position. The filter text is
// then cut out, so the plain path left reaches the selected element through the cursor.
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstdlib>
#include <cstring>
#include <string>

using xml_steps::text_equals;

namespace {

// The ']' that closes the '[' at open, counting nested pairs so a value such as
// "Photos [2019]" stays whole; null when it is not closed.
char* matching_bracket(char* open) {
    unsigned depth = 0;
    for (char* p = open; *p; ++p) {
        if (*p == '[') ++depth;
        if (*p == ']' && --depth == 0) return p;
    }
    return nullptr;
}

unsigned leading_number(const char* text) {
    unsigned long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + static_cast<unsigned>(*text - '0');
        if (n > 0xFFFFFF) break;  // far beyond any sibling count: no need to read on
    }
    return static_cast<unsigned>(n);
}

}  // namespace

const char* xml::apply_filters(unsigned short cursor, const char* path, char* buffer) {
    if (bad_cursor(cursor) || !path) return nullptr;
    size_t length = std::strlen(path);
    if (length > MAX_PATH) length = MAX_PATH;
    std::memcpy(buffer, path, length);
    buffer[length] = 0;

    char* search_from = buffer;
    while (char* open = std::strchr(search_from, '[')) {
        char* close = matching_bracket(open);
        if (!close) return nullptr;
        std::string element_path(buffer, static_cast<size_t>(open - buffer));
        std::string filter(open + 1, static_cast<size_t>(close - open - 1));
        size_t equals = filter.find('=');
        if (equals != std::string::npos) {
            std::string child = filter.substr(0, equals);
            const char* value = filter.c_str() + equals + 1;
            std::string test_path = child.empty() ? element_path : element_path + "/" + child;
            auto matches = [&] {
                const node* n = resolve(cursor, test_path.c_str());
                return n && text_equals(n, value);
            };
            if (!matches()) {
                if (move_first(cursor, element_path.c_str())) return nullptr;
                while (!matches())
                    if (move_next(cursor, element_path.c_str())) return nullptr;
            }
        } else {
            unsigned wanted = leading_number(filter.c_str());
            const node* n = resolve(cursor, element_path.c_str());
            const xml::cursor& c = cursors_[cursor];
            unsigned moves = wanted;
            bool from_first = true;
            for (unsigned k = 0; n && k < c.depth; ++k) {
                if (c.chain[k].element != n) continue;
                if (c.chain[k].ordinal <= wanted) {
                    moves = wanted - c.chain[k].ordinal;
                    from_first = false;
                }
                break;
            }
            if (from_first && move_first(cursor, element_path.c_str())) return nullptr;
            for (unsigned i = 0; i < moves; ++i)
                if (move_next(cursor, element_path.c_str())) return nullptr;
        }
        // Cut the filter out; the rest of the path moves up to where '[' stood.
        std::memmove(open, close + 1, std::strlen(close + 1) + 1);
        search_from = open;
    }
    return buffer;
}
