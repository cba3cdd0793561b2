/*
 * Accepts a name as one path component only when it is non-empty, short, control-free, slash-free
 * and not a dot name.
 */
#include "platform/path_component.h"

bool path_component_is_valid(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}
