#include "codec/pack_header.h"

#include "codec/pack_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/xml_document.h"

int pack_read_header(const std::string& pack_path, PackHeader& out) {
    out = PackHeader{};
    std::string head;
    if (file_read_all(pack_path, head, PackFile::HEADER_READ_MAX)) return 1;
    // The parser reads the first element only, and the string's own end bounds it.
    xml doc;
    unsigned short root;
    if (doc.parse(&root, head.c_str())) return 1;
    std::optional<std::string> owner;
    doc.get_text_dup(0, "crypt/owner", owner);
    out.owner = owner.value_or("");
    doc.get_text_dup(0, "crypt/pack_info", out.pack_info);
    return 0;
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
