/*
 * Turns a store's raw figures into the short texts the store and container dialogs show. Every
 * helper returns the empty text for a figure it cannot work out instead of dividing by zero. Sizes
 * arrive in whole megabytes, with undersize as extra bytes.
 */
#include "ui/dialogs/store_figures.h"

#include "core/time_format.h"
#include "core/time_value.h"
#include "core/utf.h"

#include <cstdio>
#include <cstdlib>

namespace store_figures {

namespace {

// undersize is counted in bytes; dividing by this turns it into megabytes.
constexpr int64_t MB = 1048576;
// A used size this small still shows as something.
constexpr int64_t TINY_BYTES = 10000;
// A used size under TINY_BYTES with no whole megabytes gets this added: 5000 bytes gives about
// 0.0948, which "%.1f" prints as "0.1 MB".
constexpr double TINY_ALLOWANCE = 0.09;

}  // namespace

std::string mb_text(int64_t mb) {
    if (mb == 0) return {};
    return std::to_string(mb) + " MB";
}

std::string store_free_text(int64_t free_space_mb, int64_t undersize, int64_t store_size_mb) {
    if (store_size_mb == 0) return {};
    // The division is integer and truncates: 500 MB free, undersize 2097152 bytes and a store of
    // 1000 MB give (500 - 2) * 100 / 1000 = 49, so "49%".
    return std::to_string((free_space_mb - undersize / MB) * 100 / store_size_mb) + "%";
}

std::string drive_free_text(int64_t drive_free_mb, int64_t drive_total_mb) {
    if (drive_free_mb == 0 || drive_total_mb == 0) return {};
    return std::to_string(drive_free_mb * 100 / drive_total_mb) + "%";
}

std::string used_size_text(int64_t used_mb, int64_t undersize) {
    if (used_mb == 0 && undersize == 0) return {};
    // 3 MB used plus an undersize of 524288 bytes gives 3.5, so "3.5 MB".
    double mb = static_cast<double>(used_mb) + static_cast<double>(undersize) / MB;
    if (used_mb == 0 && undersize < TINY_BYTES) mb += TINY_ALLOWANCE;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", mb);
    return text;
}

std::string container_size_text(const DataMan::ContainerView& container) {
    // A nonzero container size wins; only a zero size falls back to the used size.
    if (container.container_size != 0) return mb_text(container.container_size);
    return used_size_text(container.used_size, container.undersize);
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

std::string container_label(const DataMan::ContainerView& container) {
    return container.name.empty() ? chosen_folder(container.path) : container.name;
}

std::string name_within(const std::string& utf8, std::size_t max_bytes) {
    return utf8_cut(utf8, max_bytes);
}

}  // namespace store_figures
