#include "ui/dialogs/store_figures.h"

#include "core/time_format.h"
#include "core/time_value.h"
#include "core/xml_nodes.h"

#include <cstdio>
#include <cstdlib>

namespace store_figures {

namespace {

constexpr int64_t MB = 1048576;
// A used size this small still shows as something.
constexpr int64_t TINY_BYTES = 10000;
constexpr double TINY_ALLOWANCE = 0.09;

}  // namespace

int64_t number(const xml::node* parent, const char* name) {
    return std::strtoll(xml_nodes::child_text(parent, name).c_str(), nullptr, 10);
}

std::string mb_text(int64_t mb) {
    if (mb == 0) return {};
    return std::to_string(mb) + " MB";
}

std::string store_free_text(int64_t free_space_mb, int64_t undersize, int64_t store_size_mb) {
    if (store_size_mb == 0) return {};
    return std::to_string((free_space_mb - undersize / MB) * 100 / store_size_mb) + "%";
}

std::string drive_free_text(int64_t drive_free_mb, int64_t drive_total_mb) {
    if (drive_free_mb == 0 || drive_total_mb == 0) return {};
    return std::to_string(drive_free_mb * 100 / drive_total_mb) + "%";
}

std::string used_size_text(int64_t used_mb, int64_t undersize) {
    if (used_mb == 0 && undersize == 0) return {};
    double mb = static_cast<double>(used_mb) + static_cast<double>(undersize) / MB;
    if (used_mb == 0 && undersize < TINY_BYTES) mb += TINY_ALLOWANCE;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", mb);
    return text;
}

std::string date_text(const std::string& stored) {
    if (stored.empty()) return {};
    return time_format(time_parse(stored), "date");
}

std::string chosen_folder(const std::string& container_path) {
    std::string path = container_path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string container_label(const xml::node* container) {
    const std::string name = xml_nodes::child_text(container, "name");
    return name.empty() ? chosen_folder(xml_nodes::child_text(container, "path")) : name;
}

std::string name_within(const std::string& utf8, std::size_t max_bytes) {
    if (utf8.size() <= max_bytes) return utf8;
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

}  // namespace store_figures
