/*
 * Records the plain files a drag handed out and later checks them through hard links in a folder
 * of the program's own. record walks the entries, recursing into folders through record_entry, and
 * keeps each file's link, size and SHA-1. all_whole then checks the link count, size and digest of
 * each file through its link.
 */
#include "ui/frame/handed_out_files.h"

#include "core/sha1.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string file_digest(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link at the path fail to open. A read error even after some data
    // was read gives an empty result, never a digest of part of the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    Sha1Context context;
    sha1_init(context);
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        (void)sha1_update(context, buffer, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) return {};
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(context, digest);
    return std::string(reinterpret_cast<const char*>(digest), SHA1_DIGEST_SIZE);
}

int HandedOutFiles::record_entry(const std::string& path, const std::string& link) {
    struct stat st {};
    if (::lstat(path.c_str(), &st)) return 1;
    if (S_ISDIR(st.st_mode)) {
        // The folder's mirror is made before its entries so that their links have a place to go.
        if (::mkdir(link.c_str(), 0700)) return 1;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return 1;
        int rc = 0;
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            if (record_entry(path + "/" + name, link + "/" + name)) rc = 1;
        }
        ::closedir(dir);
        return rc;
    }
    // Anything else, such as a symbolic link or a device, cannot be proved and fails the record.
    if (!S_ISREG(st.st_mode)) return 1;
    if (::link(path.c_str(), link.c_str())) return 1;
    // The digest is read through the new link, so it is taken from the very file that the link
    // keeps reaching.
    Handed handed{link, static_cast<uint64_t>(st.st_size), file_digest(link)};
    if (handed.digest.empty()) return 1;
    files_.push_back(std::move(handed));
    return 0;
}

int HandedOutFiles::record(const std::vector<std::string>& entries, const std::string& links_folder) {
    files_.clear();
    recorded_ = false;
    int rc = entries.empty() ? 1 : 0;
    for (const std::string& entry : entries)
        if (record_entry(entry, links_folder + "/" + base_name(entry))) rc = 1;
    recorded_ = rc == 0;
    // One failed entry clears the whole set, so all_whole never judges a partial set.
    if (!recorded_) files_.clear();
    return rc;
}

bool HandedOutFiles::all_whole() const {
    if (!recorded_) return false;
    for (const Handed& f : files_) {
        struct stat st {};
        // Our link plus at least one name the receiver keeps: the file is still somewhere.
        if (::lstat(f.link.c_str(), &st) || !S_ISREG(st.st_mode) || st.st_nlink < 2) return false;
        if (static_cast<uint64_t>(st.st_size) != f.size || file_digest(f.link) != f.digest) return false;
    }
    return true;
}
