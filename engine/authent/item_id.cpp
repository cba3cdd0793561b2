// Values of the "__id__" attribute of repeated entries such as phones.
#include "core/time_value.h"
#include "engine/authent/authent_module.h"

#include <cstdint>

namespace AuthentModule {
namespace {

char digit64(uint32_t value) {
    value &= 63;
    if (value < 10) return static_cast<char>('0' + value);
    if (value < 36) return static_cast<char>('A' + value - 10);
    if (value < 62) return static_cast<char>('a' + value - 36);
    return value == 62 ? '@' : '$';
}

// Five digits of the minute the process first asked, most significant first.
std::string make_prefix() {
    const DateTime now = time_split(time_now());
    const uint32_t v =
        (((((static_cast<uint32_t>(now.year) - 2000) * 12 + now.month) * 32 + now.day) * 24 + now.hour) *
         60) +
        now.minute;
    std::string prefix;
    for (int shift = 24; shift >= 0; shift -= 6) prefix += digit64(v >> shift);
    return prefix;
}

// The process's prefix (empty until the first call) and the next counter value.
struct ItemIds {
    std::string prefix;
    uint32_t counter = 1;
};

ItemIds& item_ids() {
    static ItemIds ids;
    return ids;
}

}  // namespace

std::string new_item_id() {
    ItemIds& ids = item_ids();
    if (ids.prefix.empty()) ids.prefix = make_prefix();
    std::string id = ids.prefix;
    for (uint32_t value = ids.counter++, digits = 0; value > 0 && digits < 5; value >>= 6, ++digits)
        id += digit64(value);
    return id;
}

void reset_item_ids() {
    item_ids() = ItemIds{};
}

}  // namespace AuthentModule
