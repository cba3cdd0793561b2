#include "client/password_file_pack.h"

#include "client/pack_order.h"
#include "client/work_folder.h"
#include "codec/document_file.h"
#include "core/last_error.h"
#include "core/xml_document.h"

#include <unistd.h>

namespace DataMan {
namespace {

// A new record has no pack id yet; the zero id keeps the work folder's name one that
// start-up recognises and empties after a crash.
constexpr const char* NEW_RECORD_ID = "00000000-00";

// Removes the file when the scope ends, whatever happened in it.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string path) : path_(std::move(path)) {}
    ~RemovedAtEnd() {
        if (path_.empty()) return;
        const LastErrorGuard keep;
        (void)::unlink(path_.c_str());
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::string path_;
};

}  // namespace

int build_password_file_pack(const std::string& pack_id, const std::string& title, xml& document,
                             std::string& pack_file, ProgressCallback progress) {
    pack_file.clear();
    WorkFolder work;
    if (work.create(pack_id.empty() ? NEW_RECORD_ID : pack_id, "password_file")) return 1;
    const std::string member = work.path() + "/" + PASSWORD_FILE_MEMBER;
    RemovedAtEnd member_goes(member);
    if (xml_save_to_encrypted_file(document, 0, member.c_str(), DOC_ENCRYPTED, nullptr)) return 1;
    return build_pack({title, {}, -1, {DataMan::PackEntry::at(member)}}, pack_file, progress);
}

int take_password_file(const std::string& path, xml& document) {
    RemovedAtEnd goes(path);
    return xml_load_from_encrypted_file(document, nullptr, path.c_str(), PASSWORD_FILE_ROOT, nullptr);
}

}  // namespace DataMan
