/*
 * Standard Base64 with '=' padding, over caller buffers and over std::string. Encoding turns each
 * three bytes into four six-bit characters; decoding checks each character, where padding stands
 * and the output room per group. Both write a NUL after the data when the buffer has a spare byte.
 * The string forms size their buffers so the buffer forms never refuse them for lack of room.
 */
#include "core/base64.h"

#include "core/last_error.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

const std::array<uint8_t, 256>& decode_table() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t;
        t.fill(kInvalid);
        for (uint8_t v = 0; v < 64; ++v) t[static_cast<uint8_t>(kAlphabet[v])] = v;
        // '=' decodes to 0 so padded groups shift together like full ones; where it may stand is
        // checked separately by is_padding.
        t['='] = 0;
        return t;
    }();
    return table;
}

// '=' only pads the last group: its fourth character, or its third and fourth together.
bool is_padding(const char* text, size_t length, size_t at) {
    return at == length - 1 || (at == length - 2 && text[length - 1] == '=');
}

size_t encoded_length(size_t length) {
    // Each started group of three bytes takes four characters: 4 bytes give 8 characters, 0 bytes
    // give 0.
    return (length + 2) / 3 * 4;
}

}  // namespace

int base64_encode(const void* data, size_t length, char* output, size_t output_size, size_t* out_length) {
    const size_t needed = encoded_length(length);
    if (!output || output_size < needed || (length && !data)) return fail(ERR_BUFFER_LENGTH);
    const auto* in = static_cast<const uint8_t*>(data);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t group = static_cast<uint32_t>(in[i]) << 16;
        if (i + 1 < length) group |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (i + 2 < length) group |= in[i + 2];
        output[o++] = kAlphabet[(group >> 18) & 0x3F];
        output[o++] = kAlphabet[(group >> 12) & 0x3F];
        // A last group with one byte gets two '=' and one with two bytes gets one.
        output[o++] = i + 1 < length ? kAlphabet[(group >> 6) & 0x3F] : '=';
        output[o++] = i + 2 < length ? kAlphabet[group & 0x3F] : '=';
    }
    if (o < output_size) output[o] = 0;
    if (out_length) *out_length = o;
    return 0;
}

int base64_decode(const char* text, size_t length, void* output, size_t output_size, size_t* out_length) {
    if (!text || !output || length == 0 || length % 4 != 0) return fail(ERR_BAD_DATA);
    // A quick reject: 8 characters decode to 6 bytes at most, and an output of 4 bytes or fewer
    // fails here; the exact room, once padding is known, is checked per group below.
    if (length / 4 * 3 >= output_size + 2) return fail(ERR_BAD_DATA);
    const auto& table = decode_table();
    auto* out = static_cast<uint8_t*>(output);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            uint8_t v = table[static_cast<uint8_t>(text[i + k])];
            if (v == kInvalid || (text[i + k] == '=' && !is_padding(text, length, i + k)))
                return fail(ERR_BAD_DATA);
            group = (group << 6) | v;
        }
        size_t bytes = 3;
        // Only the last group may carry padding: '=' as its third character means one byte, as its
        // fourth only means two.
        if (i + 4 == length) {
            if (text[i + 2] == '=')
                bytes = 1;
            else if (text[i + 3] == '=')
                bytes = 2;
        }
        // Every byte is checked against the output, not only those of the last group.
        if (o + bytes > output_size) return fail(ERR_BAD_DATA);
        out[o++] = static_cast<uint8_t>(group >> 16);
        if (bytes > 1) out[o++] = static_cast<uint8_t>(group >> 8);
        if (bytes > 2) out[o++] = static_cast<uint8_t>(group);
    }
    if (o < output_size) out[o] = 0;
    if (out_length) *out_length = o;
    return 0;
}

std::string base64_encode(std::string_view data) {
    std::string out(encoded_length(data.size()), '\0');
    size_t n = 0;
    (void)base64_encode(data.data(), data.size(), out.data(), out.size(), &n);  // out is sized to fit
    out.resize(n);
    return out;
}

int base64_decode(std::string_view text, std::string& out) {
    // One spare byte beyond three per group takes the NUL the decoder writes; resize then cuts it
    // off along with the bytes that padding left unfilled.
    out.assign(text.size() / 4 * 3 + 1, '\0');
    size_t n = 0;
    // On failure the string is emptied so no partly decoded bytes remain.
    if (base64_decode(text.data(), text.size(), out.data(), out.size(), &n)) {
        out.clear();
        return 1;
    }
    out.resize(n);
    return 0;
}
