/*
 * Keeps one process-wide record of the catalog view last handed out: the file's name, its stat at
 * that time and the parsed catalog, owned or not. note_handed_view replaces the record,
 * handed_catalog returns the catalog only for the same name with device, inode, size and both
 * times equal to the nanosecond, and forget_handed_view clears it.
 */
#include "engine/store/catalog_handoff.h"

#include <sys/stat.h>

namespace StoreModule {
namespace {

struct HandedView {
    std::string file;
    struct stat status {};
    const xml::node* catalog = nullptr;
    std::unique_ptr<xml> owned;
};

HandedView g_view;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void note_handed_view(const std::string& file, const xml::node* catalog, std::unique_ptr<xml> owned) {
    forget_handed_view();
    struct stat status {};
    // Cleared first, so a missing or non-regular file, or a null catalog, leaves no record, and
    // any owned document passed in is freed.
    if (file.empty() || !catalog || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    g_view.file = file;
    g_view.status = status;
    g_view.catalog = catalog;
    g_view.owned = std::move(owned);
}

void forget_handed_view() {
    g_view.catalog = nullptr;
    g_view.owned.reset();
    g_view.file.clear();
}

const xml::node* handed_catalog(const std::string& file) {
    // A cleared record has a null catalog, so its stale status is never compared.
    if (!g_view.catalog || file != g_view.file) return nullptr;
    struct stat now {};
    if (::stat(file.c_str(), &now) != 0 || !same_file(now, g_view.status)) return nullptr;
    return g_view.catalog;
}

}  // namespace StoreModule
