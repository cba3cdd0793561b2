// Helpers of the client tests: a second session that speaks to the engine with raw
// request files (as another program instance would), a backup definition, and pack
// descriptions encrypted under the coffer key the client holds.
#pragma once

#include "core/xml_document.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace clienttest {

using Fields = std::initializer_list<std::pair<const char*, std::string>>;

class RawSession {
public:
    // Logs in with the password; the response code.
    int login(const std::string& login_name, const std::string& password);
    // Sends the command with body fields and attachments (type, file); the response code.
    int send(const std::string& command, Fields fields, Fields attachments = {});
    std::string text(const char* path);
    xml& last() { return last_; }

private:
    int call(xml& request);
    std::string coffer_id_, user_id_, session_id_;
    int next_ = 1;
    xml last_;
};

// A backup definition "daily" of the folder local and its subfolders into the folder
// destination (compression type 1), the cursor on its "backup" element; a test failure
// at the step that fails.
void make_backup_definition(xml& defs, unsigned short& cursor, const std::string& destination,
                            const std::string& local);

// The held coffer key (test failure when none).
std::string coffer_key();
// "<pack_info><title>…</title>…</pack_info>" encrypted under the key, as Base64 text.
std::string encrypted_info(const std::string& title, const std::string& key, const std::string& files = "");

}  // namespace clienttest
