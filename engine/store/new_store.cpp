/*
 * Builds a new store from an init document. read_init checks the document and gathers an InitData.
 * init_store_from_document then refuses containers that are unusable or already exist, and creates
 * the home folder and the containers through MadeFolders. write_store_files then writes the store
 * catalog, the authentication database, the userstate table and, when an id and a key stamp are
 * both given, a coffer catalog as encrypted files into every container. A failure after folders
 * were made removes just the folders this run made; file and folder failures also show a message
 * box.
 */
#include "engine/store/new_store.h"

#include "codec/document_file.h"
#include "codec/password_code.h"
#include "core/dir_ops.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/secret.h"
#include "core/text_ids.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "engine/containers/container_folders.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_layout.h"

#include <string>
#include <vector>

namespace {

using store_catalog_access::text;

// The first five are byte limits that read_init refuses beyond; LOGIN_NAME_MAX and PASSWORD_MAX
// cut bytes for the password code, and USER_NAME_MAX and CLIENT_NAME_MAX cut UTF-8 characters.
constexpr size_t PROGRAM_NAME_MAX = 31;
constexpr size_t STORE_SIZE_MAX = 31;
constexpr size_t CONTAINER_PATH_MAX = 1023;
constexpr size_t COFFER_ID_MAX = 16;
constexpr size_t KEY_STAMP_MAX = 28;
constexpr size_t LOGIN_NAME_MAX = 16;
constexpr size_t PASSWORD_MAX = 127;
constexpr size_t USER_NAME_MAX = 40;
constexpr size_t CLIENT_NAME_MAX = 64;
// Only container[0] to container[2] of store "00" are read; further containers are ignored.
constexpr int MAX_INIT_CONTAINERS = 3;

// The desktop's special coffers, whose members get no rights of their own.
constexpr const char* SPECIAL_COFFERS[] = {"operator", "support", "manager"};

// Shows the translated text, formatted with the path, in an error box with an OK button.
void show(int text_id, const std::string& path) {
    ui_message_box(tr_format(text_id, path), std::string(tr(TEXT_CAPTION_ERROR)), MB_OK | MB_ICONERROR);
}

// The text cut to at most `characters` UTF-8 characters, never inside one.
std::string cut_characters(const std::string& value, size_t characters) {
    // Counts lead bytes: for "héllo" cut to 2, h makes 1, é's first byte makes 2, its second byte
    // (10xxxxxx) is skipped, and the first l, a third lead byte, returns "hé".
    size_t count = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
        // A text of at most `characters` characters is returned whole; 0 gives the empty string.
        if (count++ == characters) return value.substr(0, i);
    }
    return value;
}

// Folders made here, each the topmost one that did not exist before, so a failure removes
// exactly what this run made.
class MadeFolders {
public:
    // Creates folder (with mode, or the usual one) with its missing parents; 0 when it
    // exists afterwards.
    int make(const std::string& folder, unsigned mode = 0) {
        // Walks up to the topmost missing ancestor: for /a/b/c with /a present and /a/b missing,
        // top becomes /a/b; the walk never reaches the root "/".
        std::string top = folder;
        for (;;) {
            const size_t slash = top.rfind('/');
            if (slash == std::string::npos || slash == 0) break;
            const std::string parent = top.substr(0, slash);
            if (path_exists(parent)) break;
            top = parent;
        }
        // Checked before creating, so a folder that was already there is never recorded and never
        // removed.
        const bool existed = path_exists(folder);
        (void)(mode ? dir_create(folder, mode) : dir_create(folder));
        // Recording the topmost new folder lets one tree deletion remove the whole chain made for
        // this folder.
        if (!existed && path_exists(top)) made_.push_back(top);
        // Also 1 when the path exists but is not a folder.
        return dir_exists(folder) ? 0 : 1;
    }
    void remove_all() {
        // The guard keeps the error that caused the removal.
        const LastErrorGuard keep;
        // Newest first.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)delete_directory_tree(*it);
        made_.clear();
    }

private:
    std::vector<std::string> made_;
};

struct InitData {
    std::string program_name;
    std::string home_dir;
    std::string store_size;
    std::vector<std::string> containers;
    // read_init leaves it at least 1.
    uint32_t pack_id_counter = 1;
    int coffers = 0;
    int users = 0;
    std::string catalog_coffer_id;
    std::string catalog_key_stamp;
};

std::string coffer_path(int i) {
    return xml::format_path("init/authent_database/coffers/coffer[%d]", i);
}

std::string user_path(int i) {
    return xml::format_path("init/authent_database/users/user[%d]", i);
}

// Whether the element holds a text, without copying it (it may be a password).
bool has_text(xml& doc, const std::string& path) {
    const char* value = nullptr;
    const LastErrorGuard keep;
    // A present but empty text counts as no text.
    return doc.get_text_ptr(0, path.c_str(), &value) == 0 && value && *value;
}

int count_at(xml& doc, const char* path) {
    int n = 0;
    const LastErrorGuard keep;
    // A failed count counts as zero, so a missing list ends in the callers' "none" case.
    if (doc.count(0, path, &n)) n = 0;
    return n;
}

// Checks the document and reads what it says about the program and the store.
int read_init(xml& d, InitData& out) {
    out.program_name = text(d, "init/program_name");
    // A missing value fails with ERR_BAD_DATA, a malformed one with ERR_INVALID_DATA.
    if (out.program_name.empty()) return fail(ERR_BAD_DATA);
    if (!is_alphanumeric(out.program_name) || out.program_name.size() > PROGRAM_NAME_MAX)
        return fail(ERR_INVALID_DATA);
    out.home_dir = text(d, "init/program/home_dir");
    if (out.home_dir.empty()) return fail(ERR_BAD_DATA);
    if (path_check(out.home_dir)) return fail(ERR_BAD_DATA);

    out.coffers = count_at(d, "init/authent_database/coffers/coffer");
    // At least one coffer is required; each must have an id, a login name and a client name.
    if (out.coffers == 0) return fail(ERR_INVALID_DATA);
    for (int i = 0; i < out.coffers; ++i) {
        const std::string id = text(d, coffer_path(i) + "/coffer_id");
        if (id.empty() || text(d, coffer_path(i) + "/coffer_login_name").empty() ||
            text(d, coffer_path(i) + "/client/name").empty())
            return fail(ERR_BAD_DATA);
        // A coffer id names store files: it must be one.
        if (id.size() > COFFER_ID_MAX || !store_file_name_is_valid(coffer_catalog_file_name(id)))
            return fail(ERR_INVALID_DATA);
    }
    out.users = count_at(d, "init/authent_database/users/user");
    if (out.users == 0) return fail(ERR_INVALID_DATA);
    for (int i = 0; i < out.users; ++i) {
        const std::string id = text(d, user_path(i) + "/user_id");
        if (id.empty() || text(d, user_path(i) + "/user_login_name").empty() ||
            text(d, user_path(i) + "/name").empty() ||
            !has_text(d, user_path(i) + "/authentication/password"))
            return fail(ERR_BAD_DATA);
        // A user id also names a store file, the user's key file.
        if (!store_file_name_is_valid(user_key_file_name(id))) return fail(ERR_INVALID_DATA);
    }

    // Store "00" and its containers.
    int main_store = -1;
    // The first store whose id is MAIN_STORE_ID is used; other stores are ignored.
    const int stores = count_at(d, "init/store_catalog/store");
    for (int i = 0; i < stores && main_store < 0; ++i)
        if (text(d, xml::format_path("init/store_catalog/store[%d]/store_id", i)) == MAIN_STORE_ID)
            main_store = i;
    if (main_store < 0) return fail(ERR_BAD_DATA);
    const std::string store = xml::format_path("init/store_catalog/store[%d]", main_store);
    out.store_size = text(d, store + "/store_size");
    // Only the length is checked; an empty size is accepted.
    if (out.store_size.size() > STORE_SIZE_MAX) return fail(ERR_BAD_DATA);
    for (int j = 0; j < MAX_INIT_CONTAINERS; ++j) {
        const std::string path = text(d, store + xml::format_path("/container[%d]/path", j));
        if (path.empty()) {
            // The first container is required; a gap later is skipped, so container[0] and
            // container[2] give two containers.
            if (j == 0) return fail(ERR_BAD_DATA);
            continue;
        }
        // A container is named by a full path; a relative one would move with the
        // current folder.
        if (path.size() > CONTAINER_PATH_MAX || path[0] != '/' || path_check(path)) return fail(ERR_BAD_DATA);
        out.containers.push_back(path);
    }
    const std::string counter = text(d, "init/store_catalog/pack_id_counter");
    // Empty or non-numeric text gives 0, which becomes 1.
    out.pack_id_counter = static_cast<uint32_t>(std::strtoul(counter.c_str(), nullptr, 10));
    if (out.pack_id_counter == 0) out.pack_id_counter = 1;

    out.catalog_coffer_id = text(d, "init/coffer_catalog/coffer_id");
    out.catalog_key_stamp = text(d, "init/coffer_catalog/coffer_key_stamp");
    // The pair is checked only when both are present; with one alone nothing is refused, and
    // write_store_files writes no coffer catalog.
    if (!out.catalog_coffer_id.empty() && !out.catalog_key_stamp.empty() &&
        (out.catalog_coffer_id.size() > COFFER_ID_MAX || out.catalog_key_stamp.size() > KEY_STAMP_MAX ||
         !store_file_name_is_valid(coffer_catalog_file_name(out.catalog_coffer_id))))
        return fail(ERR_INVALID_DATA);
    return 0;
}

int build_store_catalog(const InitData& data, xml& out) {
    // The steps are joined with |=, so every one runs even after a failure, and any failure makes
    // the result 1.
    if (out.create(nullptr, "store_catalog")) return 1;
    const Timestamp now = time_now();
    int rc = out.set_text(0, "store_catalog/pack_id_counter", std::to_string(data.pack_id_counter).c_str());
    rc |= out.set_text(0, "store_catalog/store/store_id", MAIN_STORE_ID);
    for (size_t j = 0; j < data.containers.size(); ++j) {
        const std::string c = xml::format_path("store_catalog/store/container[%d]", static_cast<int>(j));
        rc |= out.add_element(0, "store_catalog/store/container");
        // The "__id__" attribute is the container's position; the first container is always
        // primary here.
        rc |= out.set_attr(0, (c + "/__id__").c_str(), std::to_string(j).c_str());
        rc |= out.set_attr(0, (c + "/type").c_str(), "directory");
        rc |= out.set_text(0, (c + "/path").c_str(), data.containers[j].c_str());
        rc |= out.set_time(0, (c + "/created_on").c_str(), &now);
        if (j == 0) rc |= out.set_text(0, (c + "/primary").c_str(), "yes");
    }
    // Written even when empty.
    rc |= out.set_text(0, "store_catalog/store/store_size", data.store_size.c_str());
    rc |= out.set_time(0, "store_catalog/store/created_on", &now);
    return rc ? 1 : 0;
}

bool is_special_coffer(const std::string& coffer_id) {
    for (const char* special : SPECIAL_COFFERS)
        if (coffer_id == special) return true;
    return false;
}

// The coffer of the init document with that id; -1 when none.
int find_coffer(xml& d, int coffers, const std::string& coffer_id) {
    for (int i = 0; i < coffers; ++i)
        if (text(d, coffer_path(i) + "/coffer_id") == coffer_id) return i;
    return -1;
}

int build_authent_database(xml& d, const InitData& data, xml& out) {
    if (out.create(nullptr, "authent_database")) return 1;
    const Timestamp now = time_now();
    int rc = 0;
    // All three lists exist even when they stay empty.
    for (const char* list : {"authent_database/coffers", "authent_database/users", "authent_database/rights"})
        rc |= out.add_element(0, list);
    for (int i = 0; i < data.coffers; ++i) {
        const std::string to = xml::format_path("authent_database/coffers/coffer[%d]", i);
        rc |= out.add_element(0, "authent_database/coffers/coffer");
        // The init coffer is copied whole, then stamped with this run's time.
        rc |= out.copy_element(0, to.c_str(), d, 0, coffer_path(i).c_str());
        rc |= out.set_time(0, (to + "/from_date").c_str(), &now);
    }
    int rights = 0;
    for (int u = 0; u < data.users; ++u) {
        const std::string from = user_path(u);
        const std::string to = xml::format_path("authent_database/users/user[%d]", u);
        const std::string user_id = text(d, from + "/user_id");
        const std::string login = text(d, from + "/user_login_name");
        rc |= out.add_element(0, "authent_database/users/user");
        // The copy still holds the clear password; it is deleted and replaced by the code below.
        rc |= out.copy_element(0, to.c_str(), d, 0, from.c_str());
        // Only the code of the password is kept; the clear text goes straight into a secret.
        const char* clear = nullptr;
        {
            const LastErrorGuard keep;
            // A missing password gives an empty one; read_init has already required a text.
            if (d.get_text_ptr(0, (from + "/authentication/password").c_str(), &clear) || !clear) clear = "";
        }
        // At most 127 bytes of password and 16 bytes of login name go into the code.
        const Secret password(std::string_view(clear).substr(0, PASSWORD_MAX));
        const std::string code = make_password_code(login.substr(0, LOGIN_NAME_MAX), password.view());
        rc |= out.delete_element(0, (to + "/authentication/password").c_str());
        rc |= out.set_text(0, (to + "/authentication/password_code").c_str(), code.c_str());

        // Memberships are counted in the copied user, so each "coffer" child the init user had is
        // handled.
        const int memberships = count_at(out, (to + "/coffer").c_str());
        for (int m = 0; m < memberships; ++m) {
            const std::string membership = to + xml::format_path("/coffer[%d]", m);
            const std::string coffer_id = text(out, membership + "/coffer_id");
            const int coffer = find_coffer(d, data.coffers, coffer_id);
            // A membership naming a coffer absent from the init document gets no login name, no
            // member entry and no rights.
            if (coffer < 0) continue;
            rc |= out.set_text(0, (membership + "/coffer_login_name").c_str(),
                               text(d, coffer_path(coffer) + "/coffer_login_name").c_str());
            rc |= out.set_text(
                0, (membership + "/client_name").c_str(),
                cut_characters(text(d, coffer_path(coffer) + "/client/name"), CLIENT_NAME_MAX).c_str());

            const std::string member = xml::format_path("authent_database/coffers/coffer[%d]/user", coffer);
            const int members = count_at(out, member.c_str());
            // The index is taken before add_element: a coffer with 2 members gets its new entry at
            // user[2].
            const std::string entry =
                xml::format_path("authent_database/coffers/coffer[%d]/user[%d]", coffer, members);
            rc |= out.add_element(0, member.c_str());
            rc |= out.set_text(0, (entry + "/user_id").c_str(), user_id.c_str());
            rc |= out.set_text(0, (entry + "/user_login_name").c_str(), login.c_str());
            rc |= out.set_text(0, (entry + "/user_name").c_str(),
                               cut_characters(text(d, from + "/name"), USER_NAME_MAX).c_str());

            // One rights entry per membership, numbered across all users.
            const std::string r = xml::format_path("authent_database/rights/user_rights[%d]", rights++);
            rc |= out.add_element(0, "authent_database/rights/user_rights");
            rc |= out.set_text(0, (r + "/user_id").c_str(), user_id.c_str());
            rc |= out.set_text(0, (r + "/coffer_id").c_str(), coffer_id.c_str());
            // Login "admin" gets only admin_right, on any coffer; other members of non-special
            // coffers get admin, key manager and "w"; other members of special coffers get an
            // entry with no rights.
            if (login == "admin") {
                rc |= out.set_text(0, (r + "/admin_right").c_str(), "true");
            } else if (!is_special_coffer(coffer_id)) {
                rc |= out.set_text(0, (r + "/admin_right").c_str(), "true");
                rc |= out.set_text(0, (r + "/key_manager_right").c_str(), "true");
                rc |= out.set_text(0, (r + "/coffer_right").c_str(), "w");
            }
        }
    }
    return rc ? 1 : 0;
}

// Writes the document as the named store file into every container; 1 after message box
// ERR_CANT_CREATE_FILE when a file is not there afterwards.
int write_into_containers(xml& doc, const InitData& data, const std::string& name) {
    for (const std::string& container : data.containers) {
        const std::string path = store_file_path(container, name);
        // The file's folders are the store's own (0700); the file itself is made 0600.
        if (path.empty() || DirContainerHandler::make_file_folder(container, name) ||
            xml_save_to_encrypted_file(doc, 0, path.c_str(), DOC_ENCRYPTED, nullptr) || !path_exists(path)) {
            show(ERR_CANT_CREATE_FILE, path);
            // Files already written to earlier containers stay until remove_all deletes the
            // folders this run made.
            return fail(ERR_CREATE);
        }
    }
    return 0;
}

int write_store_files(xml& d, const InitData& data) {
    // Each document is cleared before the next one is built.
    xml catalog("StoreCatalog", 0u);
    if (build_store_catalog(data, catalog) || write_into_containers(catalog, data, store_catalog_file_name()))
        return 1;
    catalog.clear();
    xml database("AuthentDatabase", 0u);
    if (build_authent_database(d, data, database) ||
        write_into_containers(database, data, authent_database_file_name()))
        return 1;
    database.clear();
    xml states("UserstateTable", 0u);
    if (states.create(nullptr, "userstate_table") ||
        write_into_containers(states, data, userstate_table_file_name()))
        return 1;
    // Without both an id and a key stamp no coffer catalog is written, and that is success.
    if (data.catalog_coffer_id.empty() || data.catalog_key_stamp.empty()) return 0;
    xml coffer_catalog("CofferCatalog", 0u);
    if (coffer_catalog.create(nullptr, "coffer_catalog") ||
        coffer_catalog.set_text(0, "coffer_catalog/coffer_id", data.catalog_coffer_id.c_str()) ||
        coffer_catalog.set_text(0, "coffer_catalog/coffer_key_stamp", data.catalog_key_stamp.c_str()))
        return 1;
    // A failed write here is a failure too: the store would start without its catalog.
    return write_into_containers(coffer_catalog, data, coffer_catalog_file_name(data.catalog_coffer_id));
}

}  // namespace

// ASCII letters and digits only; an empty value passes.
bool is_alphanumeric(std::string_view value) {
    for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

int init_store_from_document(xml* init_document) {
    if (!init_document || !init_document->root()) return fail(ERR_BAD_PARAMETER);
    xml& d = *init_document;
    InitData data;
    if (read_init(d, data)) return 1;

    // Two containers of one place would be one copy counted twice; the home holds the
    // engine's own files.
    const int unusable = container_folders::first_unusable(data.containers, {data.home_dir});
    // The index of the first unusable container names it in the message.
    if (unusable >= 0) {
        show(TEXT_FOLDER_UNUSABLE, data.containers[static_cast<size_t>(unusable)]);
        return fail(ERR_INVALID_DATA);
    }
    // The setup never reuses or overwrites a folder that is there already.
    for (const std::string& container : data.containers) {
        if (path_exists(container)) {
            show(ERR_DIR_EXISTS, container);
            return fail(ERR_ALREADY_EXIST);
        }
    }
    MadeFolders made;
    // The home is made first; a later failure removes it too when this run made it.
    if (made.make(data.home_dir)) {
        show(ERR_CANT_CREATE_DIR, data.home_dir);
        made.remove_all();
        return fail(ERR_CREATE);
    }
    for (const std::string& container : data.containers) {
        if (made.make(container, DirContainerHandler::STORE_FOLDER_MODE)) {
            show(ERR_CANT_CREATE_DIR, container);
            made.remove_all();
            return fail(ERR_CREATE);
        }
    }
    if (write_store_files(d, data)) {
        // The write's error is taken before remove_all; its guard keeps it, and fail reports it.
        const int code = last_error_or(ERR_CREATE);
        made.remove_all();
        return fail(code);
    }
    // front() exists: read_init requires the first container.
    trace("init_store_from_document", "New store in %s", data.containers.front().c_str());
    return 0;
}
