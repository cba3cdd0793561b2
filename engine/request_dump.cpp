#include "engine/request_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace request_dump {
namespace {

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool names_a_secret(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("password") != std::string::npos || lower.find("key") != std::string::npos;
}

std::string dump_item(unsigned char byte) {
    char item[4];
    if (byte < 0x20 || byte >= 0x80)
        std::snprintf(item, sizeof item, " %02x", byte);
    else
        std::snprintf(item, sizeof item, "  %c", byte);
    return item;
}

}  // namespace

std::string mask_secrets(std::string_view data) {
    std::string out(data);
    std::size_t i = 0;
    while ((i = out.find('<', i)) != std::string::npos) {
        std::size_t name_end = i + 1;
        while (name_end < out.size() && is_name_char(out[name_end])) ++name_end;
        const std::string_view name(out.data() + i + 1, name_end - i - 1);
        const std::size_t tag_end = out.find('>', name_end);
        if (tag_end == std::string::npos) break;
        i = tag_end + 1;
        // '<name/>' is followed by its text in the compact form, so it is masked too.
        if (name.empty() || !names_a_secret(name)) continue;
        for (; i < out.size() && out[i] != '<'; ++i) out[i] = '*';
    }
    return out;
}

std::string failure_report(const std::string_view* data) {
    std::string report = "cannot get request";
    if (!data) return report;
    const std::string shown = mask_secrets(data->substr(0, std::min(data->size(), kDumpBytesMax)));
    char head[64];
    std::snprintf(head, sizeof head, " (bytes read (%zu):", data->size());
    report += head;
    const std::size_t room = kReportLimit - 2;  // the closing ")" and the terminator
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::size_t need = 3 + (i % 25 == 0 ? 1 : 0);
        if (report.size() + need > room) break;
        if (i % 25 == 0) report += '\n';
        report += dump_item(static_cast<unsigned char>(shown[i]));
    }
    report += ')';
    return report;
}

}  // namespace request_dump
