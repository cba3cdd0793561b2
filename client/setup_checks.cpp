/*
 * Checks the settings of a new store, a new container and passwords before the engine is asked,
 * each check giving 0 or 1 through fail with the text that names the refusal. Folder checks make
 * paths absolute by name (absolute_folder), append CONTAINER_FOLDER_NAME and hand the container
 * paths to container_folders, whose first_unusable picks the refused one and unusable_reason names
 * why. Password checks count UTF-8 characters for the minimum and leave the maximum to the
 * engine's credential slot. No state is kept between calls; only check_new_container_folder may
 * write to disk, through its probe.
 */
#include "client/setup_checks.h"

#include "client/first_store.h"
#include "client/new_store_folders.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/translation.h"
#include "engine/config.h"
#include "engine/containers/container_folders.h"
#include "engine/store/store_layout.h"

#include <unistd.h>
#include <cerrno>
#include <memory>

namespace {

// Counts UTF-8 characters by counting each byte that is not a continuation byte (10xxxxxx): "é",
// the bytes C3 A9, counts as 1, so the minimum length is in characters, not bytes.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// getcwd needs room for the whole path: each ERANGE doubles the buffer from 4096 up to 65536 bytes
// (five tries), and any other error or a longer path gives empty, which absolute_folder turns into
// an empty result.
std::string current_folder() {
    for (std::size_t size = 4096; size <= 65536; size *= 2) {
        std::unique_ptr<char[]> buffer(new char[size]);
        if (::getcwd(buffer.get(), size)) return buffer.get();
        if (errno != ERANGE) break;
    }
    return {};
}

}  // namespace

int check_password_fits(std::string_view password) {
    return Config::fits_credential_slot(password) ? 0 : fail(TEXT_PASSWORD_TOO_LONG);
}

bool is_new_password_character(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_existing_password_character(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

int check_new_password(std::string_view password) {
    // The checks run in this order, so a password that is both too short and holds a wrong
    // character is reported as too short; "ééééé" is five characters (ten bytes) and refused as
    // too short.
    if (characters(password) < PASSWORD_MIN_CHARACTERS) return fail(TEXT_PASSWORD_TOO_SHORT);
    if (check_password_fits(password)) return 1;
    // The test goes byte by byte: every byte of a multibyte UTF-8 character is 0x80 or above and
    // fails the ASCII test, so any non-ASCII character refuses the password.
    for (char c : password)
        if (!is_new_password_character(static_cast<unsigned char>(c))) return fail(TEXT_PASSWORD_CHARACTERS);
    return 0;
}

std::string password_rule_message(int code) {
    if (code == TEXT_PASSWORD_CHARACTERS) return std::string(tr(code));
    // Only the two length refusals carry a number: TEXT_PASSWORD_TOO_SHORT gets
    // PASSWORD_MIN_CHARACTERS (6), any other code PASSWORD_MAX_CHARACTERS (16).
    const std::size_t limit =
        code == TEXT_PASSWORD_TOO_SHORT ? PASSWORD_MIN_CHARACTERS : PASSWORD_MAX_CHARACTERS;
    return tr_format_values(code, static_cast<std::int64_t>(limit));
}

std::string absolute_folder(const std::string& folder) {
    if (folder.empty()) return {};
    std::string whole = folder;
    if (folder[0] != '/') {
        const std::string here = current_folder();
        if (here.empty()) return {};
        whole = here + "/" + folder;
    }
    // Steps are read between slashes from index 1 on; empty and "." steps (doubled or trailing
    // slashes) are dropped, and ".." drops the step before it, or nothing at the root. Example:
    // "/a/./b/../c/" keeps a and c and gives "/a/c"; "/.." gives "/". Links are not followed.
    std::vector<std::string> steps;
    std::size_t start = 1;
    // Going up to size itself lets the step after the last slash be read; a trailing slash yields
    // one empty step, which is dropped.
    while (start <= whole.size()) {
        std::size_t slash = whole.find('/', start);
        if (slash == std::string::npos) slash = whole.size();
        const std::string step = whole.substr(start, slash - start);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& step : steps) out += "/" + step;
    return out.empty() ? "/" : out;
}

int check_typed_folder(const std::string& typed) {
    return typed.empty() || typed[0] == '/' ? 0 : fail(TEXT_FOLDER_NOT_ABSOLUTE);
}

namespace {

// Why the container at index `refused` may not be one (first_unusable found it).
int unusable_reason(const std::vector<std::string>& containers, int refused) {
    // Only containers before the refused one are compared, the first match winning: the same
    // resolved place means given twice, an overlap means inside or around; when neither matches,
    // the general unusable reason is given.
    const std::string folder = container_folders::clean(containers[static_cast<std::size_t>(refused)]);
    if (folder.empty()) return TEXT_FOLDER_UNUSABLE;
    const std::string place = container_folders::resolved(folder);
    for (int j = 0; j < refused; ++j) {
        const std::string other = container_folders::clean(containers[static_cast<std::size_t>(j)]);
        if (other.empty()) continue;
        const std::string other_place = container_folders::resolved(other);
        if (place == other_place) return TEXT_FOLDER_GIVEN_TWICE;
        if (container_folders::overlap(place, other_place)) return TEXT_FOLDER_INSIDE_CONTAINER;
    }
    return TEXT_FOLDER_UNUSABLE;
}

}  // namespace

int new_store_containers(const std::vector<std::string>& folders, const std::string& home_dir,
                         std::vector<std::string>& containers, int& refused) {
    containers.clear();
    refused = -1;
    // Each folder yields exactly one container path, so containers stays index-aligned with
    // folders and refused names the same position in both.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::string path;
        const std::string folder = absolute_folder(folders[i]);
        if (folder.empty() || path_join(path, folder, {CONTAINER_FOLDER_NAME})) {
            refused = static_cast<int>(i);
            // Cleared on every refusal so the caller never works on a partial list.
            containers.clear();
            return fail(TEXT_FOLDER_UNUSABLE);
        }
        containers.push_back(path);
    }
    // home_dir is passed as the place no container may take or overlap, besides the containers
    // checking each other.
    refused = container_folders::first_unusable(containers, {home_dir});
    if (refused < 0) return 0;
    const int reason = unusable_reason(containers, refused);
    containers.clear();
    return fail(reason);
}

int check_holder_name(const std::string& name) {
    if (name.empty()) return fail(TEXT_NAME_MANDATORY);
    // The limit is in bytes, so a name with multibyte characters reaches it with fewer than 40
    // characters.
    if (name.size() > HOLDER_NAME_MAX) return fail(ERR_BUFFER_LENGTH);
    return 0;
}

int check_login_name(const std::string& login) {
    if (login.empty()) return fail(TEXT_LOGIN_MANDATORY);
    // Bytes equal characters here, since the loop below lets only ASCII through.
    if (login.size() > LOGIN_NAME_MAX_CHARACTERS || login == "admin") return fail(TEXT_ILLEGAL_LOGIN);
    for (std::size_t i = 0; i < login.size(); ++i) {
        const char c = login[i];
        // One underscore is accepted anywhere, first or last included; only one directly after
        // another is refused: "a_b" passes, "a__b" does not.
        if (c == '_') {
            if (i > 0 && login[i - 1] == '_') return fail(TEXT_ILLEGAL_LOGIN);
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return fail(TEXT_ILLEGAL_LOGIN);
        }
    }
    return 0;
}

int check_container_count(const std::vector<std::string>& folders) {
    if (folders.empty()) return fail(TEXT_MAIN_CONTAINER_MANDATORY);
    if (folders.size() > 3) return fail(ERR_BAD_PARAMETER);
    return 0;
}

int check_no_existing_container(const std::vector<std::string>& folders, int& refused) {
    refused = -1;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The folder is taken as given, not made absolute, and only presence is tested; the first
        // folder holding one stops the loop.
        if (!path_exists(folders[i] + "/" + CONTAINER_FOLDER_NAME)) continue;
        refused = static_cast<int>(i);
        return fail(i == 0 ? TEXT_FOLDER_UNUSABLE : TEXT_SECONDARY_HAS_CONTAINER);
    }
    return 0;
}

int check_new_container_folder(const std::string& folder, const std::vector<std::string>& containers,
                               NewContainerPlace& place) {
    // Reset first so that a refusal never leaves a container or missing folders from an earlier
    // call.
    place = NewContainerPlace{};
    if (folder.empty()) return fail(TEXT_CONTAINER_PATH_MANDATORY);
    if (check_typed_folder(folder)) return 1;
    std::string container;
    if (path_join(container, absolute_folder(folder), {CONTAINER_FOLDER_NAME}))
        return fail(TEXT_FOLDER_UNUSABLE);
    std::vector<std::string> candidates = containers;
    candidates.push_back(container);
    // The new container goes last in candidates, so its index is containers.size() and
    // unusable_reason compares it with every existing container.
    const int refused = static_cast<int>(containers.size());
    if (container_folders::first_unusable({container}, containers) >= 0) {
        const int reason = unusable_reason(candidates, refused);
        // Here the existing containers are the places to stay clear of, so a same-place match
        // means the folder picked already is one of the store's containers.
        return fail(reason == TEXT_FOLDER_GIVEN_TWICE ? TEXT_FOLDER_IS_CONTAINER : reason);
    }
    if (container_folders::first_unusable({container}, {config().get("program/home_dir")}) >= 0)
        return fail(TEXT_FOLDER_UNUSABLE);
    // A container folder there already is the engine's to judge (one that left the store
    // comes back); the probe writes only where nothing is yet.
    int probed = -1;
    // A failing probe returns 1 with the code it set itself.
    if (!path_exists(container) && probe_container_folders({container}, probed)) return 1;
    place.container = container;
    // The missing folders are worked out only once every check has passed.
    place.missing = missing_folders(container);
    return 0;
}

bool makes_parent_folders(const std::vector<std::string>& missing) {
    // missing holds at most the folder picked and its container when both are new; a third entry
    // is a folder above it. Example: picking /a/b where only / exists gives /a, /a/b and its
    // container, three, so true.
    return missing.size() > 2;
}
