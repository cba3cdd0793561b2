// The one list of the engine's command names. Each module that answers commands supplies
// a handler table indexed by a name's position here (engine/command_table.h), so every
// command is known to every module and no module keeps names of its own.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace command_names {

// Sorted by unsigned bytes, a prefix before the longer name (checked below), so that a
// lookup is a binary search.
inline constexpr std::array<std::string_view, 58> NAMES = {
    "add_user",
    "backup_done",
    "backup_file",
    "backup_init",
    "check_store_consistency",
    "copy_pack",
    "delete_coffer",
    "delete_container",
    "delete_directory",
    "delete_pack",
    "delete_store",
    "delete_user",
    "enable_logins",
    "get_active_users",
    "get_all_coffers",
    "get_all_users",
    "get_backup_defs",
    "get_coffer_catalog",
    "get_coffer_data",
    "get_directory_right",
    "get_log",
    "get_pack",
    "get_pack_right",
    "get_process_list",
    "get_server_status",
    "get_store_catalog",
    "get_todays_statistics",
    "get_user_data",
    "init_user_password",
    "knock",
    "login",
    "logout",
    "modify_coffer_data",
    "modify_container",
    "modify_directory_right",
    "modify_pack_right",
    "modify_store",
    "modify_user_data",
    "modify_user_password",
    "modify_user_rights",
    "move_directory",
    "move_pack",
    "new_coffer",
    "new_container",
    "new_directory",
    "new_pack",
    "new_store",
    "new_user",
    "permit_user",
    "put_backup_defs",
    "rename_directory",
    "rename_pack",
    "replace_pack",
    "reset_user_password",
    "set_as_primary_container",
    "set_coffer_key",
    "stop",
    "suspend_user",
};
inline constexpr std::size_t COUNT = NAMES.size();

// Answered by the control module alone, before any module sees the request: in no table.
inline constexpr std::string_view PING = "ping";

// Byte-wise order as unsigned bytes; a name that is a prefix of another sorts first.
constexpr int compare(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool strictly_sorted() {
    for (std::size_t i = 1; i < COUNT; ++i)
        if (compare(NAMES[i - 1], NAMES[i]) >= 0) return false;
    return true;
}
static_assert(strictly_sorted(), "command names must be sorted and unique");

// Binary search: the name's index, or -1.
constexpr int find(std::string_view name) {
    long lo = 0;
    long hi = static_cast<long>(COUNT) - 1;
    while (lo <= hi) {
        const long mid = (lo + hi) / 2;
        const int order = compare(name, NAMES[static_cast<std::size_t>(mid)]);
        if (order < 0)
            hi = mid - 1;
        else if (order > 0)
            lo = mid + 1;
        else
            return static_cast<int>(mid);
    }
    return -1;
}

// The index of a name written in the code; a name not in the list does not compile.
consteval std::size_t index_of(std::string_view name) {
    const int at = find(name);
    if (at < 0) throw "not a command name";
    return static_cast<std::size_t>(at);
}

// A command name as the client writes it into a request: one of NAMES or PING, checked when
// the program is compiled (a misspelt name does not compile).
class Command {
public:
    consteval Command(const char* name) : name_(checked(name)) {}  // NOLINT: implicit on purpose
    constexpr const char* c_str() const { return name_; }
    constexpr std::string_view view() const { return name_; }

private:
    static consteval const char* checked(const char* name) {
        if (std::string_view(name) != PING) (void)index_of(name);
        return name;
    }
    const char* name_;
};

}  // namespace command_names
