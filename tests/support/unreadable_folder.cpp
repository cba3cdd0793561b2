#include "tests/support/unreadable_folder.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace testsupport {
namespace {

// The rights that let root list or enter a folder its permissions close.
constexpr unsigned kFileRights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool read_caps(__user_cap_header_struct& header, __user_cap_data_struct (&data)[2]) {
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

// Takes the file rights out of the calling thread's effective set, or puts them back from
// its permitted set.
bool set_file_rights(bool on) {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2]{};
    if (!read_caps(header, data)) return false;
    if (on)
        data[0].effective |= data[0].permitted & kFileRights;
    else
        data[0].effective &= ~kFileRights;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

UnreadableFolder::UnreadableFolder(std::string folder) : folder_(std::move(folder)) {
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    if (!set_file_rights(false)) return;
    rights_dropped_ = true;
    ok_ = ::chmod(folder_.c_str(), 0) == 0;
}

UnreadableFolder::~UnreadableFolder() {
    if (ok_) (void)::chmod(folder_.c_str(), mode_);
    if (rights_dropped_) (void)set_file_rights(true);
}

}  // namespace testsupport
