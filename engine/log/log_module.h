// The log module: the engine's day log, one record per request. This is its front in the
// module chain; until the day log is built it records nothing and passes every request on.
#pragma once

#include "core/trace.h"
#include "core/xml_document.h"

#include <string>

namespace LogModule {

[[nodiscard]] int message(xml& request, xml& response);
[[nodiscard]] int log_request(const char* tag, const std::string& coffer_id, const std::string& user_id,
                              xml& request, xml& response);
[[nodiscard]] int log_message(const char* tag, const std::string& coffer_id, const std::string& user_id,
                              const char* format, ...) COFFERETTE_PRINTF(4, 5);

}  // namespace LogModule
