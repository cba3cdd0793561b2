#include "codec/pack_header.h"

#include "codec/envelope.h"
#include "codec/pack_file.h"
#include "core/file_handle.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/xml_document.h"

#include <algorithm>

namespace {

// The first element of the file, read in growing pieces until it parses: a pack's header
// carries its whole file list, so it may be far longer than the first chunk.
int parse_leading_element(FileHandle fd, uint64_t file_size, xml& doc, std::string& head) {
    const uint64_t limit = std::min<uint64_t>(file_size, PackFile::HEADER_READ_MAX);
    head.clear();
    for (uint64_t want = std::min<uint64_t>(limit, ENVELOPE_CHUNK_SIZE);; want = std::min(want * 2, limit)) {
        const size_t have = head.size();
        head.resize(static_cast<size_t>(want));
        if (file_read(fd, head.data() + have, head.size() - have)) return 1;
        // The parser reads the first element only, and the string's own end bounds it.
        unsigned short root;
        if (doc.parse(&root, head.c_str()) == 0) return 0;
        if (want >= limit) return 1;
    }
}

// What the header's document tells.
int header_of(xml& doc, PackHeader& out) {
    // Both are optional: an absent one reads as empty (no description).
    std::optional<std::string> owner;
    (void)doc.get_text_dup(0, "crypt/owner", owner);
    out.owner = owner.value_or("");
    (void)doc.get_text_dup(0, "crypt/pack_info", out.pack_info);
    return 0;
}

}  // namespace

int pack_read_header(const std::string& pack_path, PackHeader& out) {
    out = PackHeader{};
    FileHandle fd = INVALID_FILE_HANDLE;
    if (file_open(fd, pack_path, FILE_OPEN_READ)) return 1;
    uint64_t size = 0;
    std::string head;
    const int result = file_handle_size(fd, size) || pack_read_header(fd, size, out, head);
    {
        const LastErrorGuard keep;
        file_close(fd);
    }
    return result ? 1 : 0;
}

int pack_read_header(FileHandle fd, uint64_t file_size, PackHeader& out, std::string& head) {
    out = PackHeader{};
    xml doc;
    if (parse_leading_element(fd, file_size, doc, head)) return 1;
    return header_of(doc, out);
}

int pack_read_header_in_memory(const std::string& pack, PackHeader& out) {
    out = PackHeader{};
    xml doc;
    unsigned short root;
    // The parser reads the first element only.
    if (doc.parse(&root, pack.c_str())) return 1;
    return header_of(doc, out);
}

int pack_read_info(const std::string& pack_path, const std::string& pass_phrase, PackInfo& out) {
    PackHeader header;
    if (pack_read_header(pack_path, header)) return 1;
    if (!header.pack_info || header.pack_info->empty()) return fail(ERR_BAD_DATA);
    std::string text;
    if (pack_info_unseal(*header.pack_info, pass_phrase.c_str(), text) || pack_info_parse(text, out))
        return fail(ERR_BAD_DATA);
    return 0;
}
