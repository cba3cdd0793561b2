// Loading a document from a file and saving one. A save never leaves a half-written file:
// the text goes to a temporary file beside the target, is flushed to disk and then renamed
// over it, so a failure keeps the old file whole.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "core/replacing_file.h"
#include "core/strbuf.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>
#include <string>

namespace {

int read_whole_file(const char* path, std::string& bytes) {
    // Non-blocking, so a pipe in place of the file cannot keep the open waiting for a writer.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errno == ENOENT ? ERR_NOT_EXIST : ERR_OPEN);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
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

// An existing file's permissions carry over; a new file is private to the user. The
// codes stay those of a save: ERR_CREATE when the file cannot be made or named, else ERR_WRITE.
int replace_file(const std::string& path, const StrBuf& text) {
    ReplacingFile out;
    if (out.create(path, {0600, true})) return 1;
    for (const StrBuf::Chunk* c = text.first_chunk(); c; c = c->next)
        if (out.write(c->data(), c->used)) return fail(ERR_WRITE);
    if (out.commit() == 0) return 0;
    return fail(get_last_error() == ERR_RENAME ? ERR_CREATE : ERR_WRITE);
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
