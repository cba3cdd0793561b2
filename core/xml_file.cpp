// Loading a document from a file and saving one. A save never leaves a half-written file:
// the text goes to a temporary file beside the target, is flushed to disk and then renamed
// over it, so a failure keeps the old file whole.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "core/strbuf.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

int read_whole_file(const char* path, std::string& bytes) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOENT ? ERR_NOT_EXIST : ERR_OPEN);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ERR_OPEN);
    }
    try {
        bytes.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return fail(ERR_MEMORY);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return fail(ERR_READ);
        }
        if (got == 0) break;  // the file shrank meanwhile: keep what is there
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    ::close(fd);
    return 0;
}

std::string parent_folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int make_folders(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 1;
    std::string above = parent_folder(folder);
    if (above != folder && make_folders(above)) return 1;
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? 0 : 1;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool write_chunks(int fd, const StrBuf& text) {
    for (const StrBuf::Chunk* c = text.first_chunk(); c; c = c->next)
        if (!write_all(fd, c->data(), c->used)) return false;
    return true;
}

int sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    int result = ::fsync(fd);
    ::close(fd);
    return result == 0 ? 0 : 1;
}

// Temp file beside the target, fsync, rename over it, fsync the folder. An existing file's
// permissions carry over; a new file is private to the user.
int replace_file(const std::string& path, const StrBuf& text) {
    std::string folder = parent_folder(path);
    if (make_folders(folder)) return fail(ERR_CREATE);
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(ERR_CREATE);
    struct stat old;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

    bool written = write_chunks(fd, text) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written) {
        ::unlink(temp.c_str());
        return fail(ERR_WRITE);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail(ERR_CREATE);
    }
    if (sync_folder(folder)) return fail(ERR_WRITE);
    return 0;
}

}  // namespace

int xml::load(unsigned short* out_cursor, const char* file_path) {
    if (!file_path || !*file_path) return fail(ERR_BAD_PARAMETER);
    std::string bytes;
    if (read_whole_file(file_path, bytes)) return 1;
    pool_.set_growth(bytes.size() / 4);
    clear();
    node* top = parse_element(bytes.data(), bytes.data() + bytes.size(), nullptr);
    if (!top) return 1;
    top->kind = KIND_ELEMENT;  // a root written '<r/>' is still an element
    cursors_[0].base = top;
    cursors_[0].depth = 0;
    if (out_cursor) *out_cursor = 0;
    return 0;
}

int xml::save(unsigned short cursor, const char* file_path, int mode) {
    if (bad_cursor(cursor) || !file_path || !*file_path) return fail(ERR_BAD_PARAMETER);
    // Without an element there is no document to write, and the file it would replace may
    // hold the only copy of one.
    if (!cursors_[cursor].base) {
        set_last_error(ERR_BAD_DATA);
        trace_error("xml::save", "no element to save to %s", file_path);
        return 1;
    }
    StrBuf text(StrBuf::FILE_CHUNK);
    serialize(text, cursors_[cursor].base, mode);
    if (replace_file(file_path, text)) {
        trace_error("xml::save", "cannot save %s", file_path);
        return 1;
    }
    return 0;
}
