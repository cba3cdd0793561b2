#include "tools/key_argument.h"

#include "core/file_ops.h"

#include <iostream>

namespace tool {

bool read_key_file(const std::string& name, std::string& key) {
    key.clear();
    std::string text;
    if (name == "-") {
        std::getline(std::cin, text);
    } else {
        if (file_read_all(name, text, 4096)) return false;
    }
    key = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

}  // namespace tool
