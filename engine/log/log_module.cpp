#include "engine/log/log_module.h"

namespace LogModule {

int message(xml&, xml&) {
    return 0;
}

int log_request(const char*, const std::string&, const std::string&, xml&, xml&) {
    return 0;
}

int log_message(const char*, const std::string&, const std::string&, const char*, ...) {
    return 0;
}

}  // namespace LogModule
