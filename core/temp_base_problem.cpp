/*
 * Turns the refusal from the platform's temporary-base and work-base checks into text for the
 * user: the folder in the way and a translated reason naming that folder's owner. Each entry point
 * reads the refusal once. reason_text maps its fault to a text id, and user_name resolves the
 * owner's uid.
 */
#include "core/temp_base_problem.h"

#include "core/text_ids.h"
#include "core/translation.h"
#include "platform/temp_base.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// The user's login name, or the number when the system knows no name for it.
std::string user_name(uid_t uid) {
    // A uid of -1 shows as "?"; a failed lookup or missing name shows the number, such as "1001".
    if (uid == static_cast<uid_t>(-1)) return "?";
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

int reason_text(TempBaseFault fault) {
    switch (fault) {
        case TempBaseFault::foreign:
            return TEXT_TEMP_BASE_FOREIGN;
        case TempBaseFault::link:
            return TEXT_TEMP_BASE_LINK;
        case TempBaseFault::not_folder:
            return TEXT_TEMP_BASE_NOT_FOLDER;
        case TempBaseFault::open_to_others:
            return TEXT_TEMP_BASE_OPEN;
        case TempBaseFault::cannot_create:
        // Both fall through to the cannot-create text; reason_of never passes none.
        case TempBaseFault::none:
            break;
    }
    return TEXT_TEMP_BASE_CANNOT_CREATE;
}

std::string reason_of(const TempBaseRefusal& why) {
    return why.fault == TempBaseFault::none ? std::string()
                                            : tr_format(reason_text(why.fault), user_name(why.owner));
}

}  // namespace

void temp_base_problem(std::string& folder, std::string& reason) {
    const TempBaseRefusal why = temp_base_refusal();
    folder = why.folder;
    reason = reason_of(why);
}

std::string temp_base_problem_text() {
    std::string folder, reason;
    temp_base_problem(folder, reason);
    return tr_format(TEXT_TEMP_BASE_UNUSABLE, folder, reason);
}

void work_base_problem(std::string& folder, std::string& reason) {
    const TempBaseRefusal why = work_base_refusal();
    // Without a fault no folder is named as in the way.
    folder = why.fault == TempBaseFault::none ? std::string() : why.folder;
    reason = reason_of(why);
}
