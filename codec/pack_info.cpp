/*
 * Turns a PackInfo into compact "pack_info" text and back, and seals that text for the envelope
 * header. pack_info_build writes the owner, title and compress type, then one "file" element per
 * member with its name, decimal size and time_format'ed modified time. pack_info_seal adds the
 * NUL, encrypts and Base64-encodes; pack_info_unseal reverses this and insists on exactly one
 * trailing NUL. pack_info_parse needs a "pack_info" root, defaults each absent header field, and
 * walks the file elements in order with first then next, requiring each to have a name and a plain
 * decimal size.
 */
#include "codec/pack_info.h"

#include "codec/cipher.h"
#include "core/base64.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/xml_document.h"

#include <cstring>
#include <memory>

namespace {

// Accepts only 1 to 20 ASCII digits, with no sign or spaces. The overflow test is exact:
// "18446744073709551615" passes, because at the last digit 1844674407370955161 is not above
// (UINT64_MAX - 5) / 10. "18446744073709551616" fails, because the bound for digit 6 is
// 1844674407370955160.
bool parse_decimal(const std::string& text, uint64_t& out) {
    out = 0;
    if (text.empty() || text.size() > 20) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (out > (UINT64_MAX - digit) / 10) return false;
        out = out * 10 + digit;
    }
    return true;
}

// Only name, size and modified are stored, so the other PackMember fields do not survive the round
// trip.
int add_member(xml& doc, const PackMember& m) {
    if (doc.add_element(0, "pack_info/file")) return 1;
    if (doc.set_text(0, "pack_info/file/name", m.name.c_str())) return 1;
    if (doc.set_text(0, "pack_info/file/size", std::to_string(m.size).c_str())) return 1;
    return doc.set_text(0, "pack_info/file/datetime", time_format(m.modified).c_str());
}

// Reads the "file" element the caller last stepped to. A lookup error, a missing name or size, or
// a size that parse_decimal rejects gives ERR_BAD_DATA. A missing datetime leaves modified at 0.
int read_member(xml& doc, PackMember& m) {
    std::optional<std::string> name, size, datetime;
    if (doc.get_text_dup(0, "pack_info/file/name", name) ||
        doc.get_text_dup(0, "pack_info/file/size", size) ||
        doc.get_text_dup(0, "pack_info/file/datetime", datetime))
        return fail(ERR_BAD_DATA);
    if (!name || !size || !parse_decimal(*size, m.size)) return fail(ERR_BAD_DATA);
    m.name = *name;
    m.modified = datetime ? time_parse(*datetime) : 0;
    return 0;
}

}  // namespace

int pack_info_build(const PackInfo& info, std::string& text) {
    xml doc;
    unsigned short root;
    // Every failure while building is reported as ERR_MEMORY, whatever the document returned.
    if (doc.create(&root, "pack_info")) return fail(ERR_MEMORY);
    if (doc.set_text(0, "pack_info/owner", info.owner.c_str()) ||
        doc.set_text(0, "pack_info/title", info.title.c_str()) ||
        doc.set_text(0, "pack_info/compress", std::to_string(info.compress).c_str()))
        return fail(ERR_MEMORY);
    for (const PackMember& m : info.members)
        if (add_member(doc, m)) return fail(ERR_MEMORY);
    return doc.to_string(0, "pack_info", text, xml::TEXT_COMPACT) ? fail(ERR_MEMORY) : 0;
}

int pack_info_parse(const std::string& text, PackInfo& out) {
    // Reset first, so nothing from an earlier value lingers; on failure, out may be partly filled.
    out = PackInfo{};
    xml doc;
    unsigned short root;
    if (doc.parse(&root, text.c_str())) return fail(ERR_BAD_DATA);
    // Sixteen bytes hold "pack_info" and its NUL with room to spare.
    char name[16] = {};
    if (doc.get_base_name(0, name, sizeof name) || std::strcmp(name, "pack_info") != 0)
        return fail(ERR_BAD_DATA);
    std::optional<std::string> owner, title, compress;
    // Each is optional: an absent one takes its default below.
    (void)doc.get_text_dup(0, "pack_info/owner", owner);
    (void)doc.get_text_dup(0, "pack_info/title", title);
    (void)doc.get_text_dup(0, "pack_info/compress", compress);
    out.owner = owner.value_or("");
    out.title = title.value_or("");
    // A present compress is taken as xml::read_int gives it, with no range check here.
    out.compress = compress ? xml::read_int(compress->c_str()) : 1;
    int count = 0;
    if (doc.count(0, "pack_info/file", &count)) return fail(ERR_BAD_DATA);
    // Slots are sized up front and filled in document order, one first/next step per slot.
    out.members.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if ((i == 0 ? doc.first(0, "pack_info/file") : doc.next(0, "pack_info/file")) ||
            read_member(doc, out.members[static_cast<size_t>(i)]))
            return fail(ERR_BAD_DATA);
    }
    return 0;
}

int pack_info_seal(const std::string& text, const char* pass_phrase, std::string& sealed) {
    sealed.clear();
    // The NUL is encrypted too, which is what lets pack_info_unseal reject a wrong key. The 16
    // spare bytes leave room for up to one block of padding.
    const int64_t n = static_cast<int64_t>(text.size()) + 1;  // the NUL goes in too
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(n) + 16]);
    if (!out) return fail(ERR_MEMORY);
    Cipher cipher;
    if (cipher_init(&cipher, AES_ENCRYPT, pass_phrase)) return 1;
    int64_t length = 0;
    if (cipher_encrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(text.c_str()), n, out.get(), &length))
        return 1;
    sealed = base64_encode(
        std::string_view(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(length)));
    // The ciphertext buffer is zeroed once the Base64 copy exists.
    explicit_bzero(out.get(), static_cast<size_t>(n) + 16);
    return 0;
}

int pack_info_unseal(const std::string& sealed, const char* pass_phrase, std::string& text) {
    text.clear();
    std::string raw;
    if (base64_decode(sealed, raw) || raw.empty()) return fail(ERR_BAD_DATA);
    std::string plain(raw.size(), '\0');
    Cipher cipher;
    if (cipher_init(&cipher, AES_DECRYPT, pass_phrase)) return 1;
    int64_t length = 0;
    if (cipher_decrypt_buffer(&cipher, reinterpret_cast<const uint8_t*>(raw.data()),
                              static_cast<int64_t>(raw.size()), reinterpret_cast<uint8_t*>(plain.data()),
                              &length))
        return fail(ERR_BAD_DATA);
    // The text was sealed with its NUL; anything else is a wrong key or damage.
    plain.resize(static_cast<size_t>(length));
    // For example, a decrypted "abc\0" becomes "abc", while "ab\0c\0" or "abc" is rejected.
    if (plain.empty() || plain.back() != '\0' || plain.find('\0') != plain.size() - 1)
        return fail(ERR_BAD_DATA);
    plain.pop_back();
    text = std::move(plain);
    return 0;
}
