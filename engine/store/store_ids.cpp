/*
 * Converts store numbers to and from their two-character base-36 ids and builds identifiers from
 * counter numbers. scramble_id_number mixes the number, make_identifier spells it with the shared
 * DIGITS table, and digit_value reverses that table for store_id_value.
 */
#include "engine/store/store_ids.h"

#include "engine/store/store_handler.h"

namespace {

constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string store_id_from_value(int value) {
    if (value < 0 || value >= 36 * 36) return {};
    // The most significant digit comes first: 37 gives DIGITS[1] twice, "11", and 1295 gives "zz".
    return std::string{DIGITS[value / 36], DIGITS[value % 36]};
}

int store_id_value(std::string_view store_id) {
    if (store_id.size() != 2) return -1;
    const int high = digit_value(store_id[0]);
    const int low = digit_value(store_id[1]);
    // Uppercase letters fail digit_value, so "1A" gives -1 while "1a" gives 1*36+10 = 46.
    return high < 0 || low < 0 ? -1 : high * 36 + low;
}

uint32_t scramble_id_number(uint32_t counter) {
    const uint32_t rotated = (counter >> 4) | (counter << 28);
    return counter ^ rotated ^ StoreHandler::ID_SCRAMBLE;
}

std::string make_identifier(uint32_t counter, std::string_view store_id) {
    uint32_t x = scramble_id_number(counter);
    std::string id;
    id.reserve(11);
    id += DIGITS[x % 36];
    id += DIGITS[(x / 36) % 36];
    id += DIGITS[(x / 1296) % 36];
    x /= 46656;
    // At most 92,056 is left: five decimal digits always hold it.
    for (int i = 0; i < 5; ++i) {
        id += static_cast<char>('0' + x % 10);
        x /= 10;
    }
    if (!store_id.empty()) {
        id += '-';
        id += store_id;
    }
    return id;
}
