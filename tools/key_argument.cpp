#include "tools/key_argument.h"

#include "core/file_ops.h"

#include <iostream>

namespace tool {

bool read_key_file(const std::string& name, Secret& key) {
    key.clear();
    Secret text;
    if (name == "-") {
        std::getline(std::cin, text.str());
    } else {
        if (file_read_all(name, text.str(), 4096)) return false;
    }
    key.assign(text.view().substr(0, text.view().find_first_of("\r\n")));
    return true;
}

}  // namespace tool
