#include "engine/control/request_attachments.h"

#include "core/background_close.h"
#include "core/file_ops.h"
#include "core/path_ops.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_nodes.h"

#include <sys/stat.h>

bool is_own_temp_file(const std::string& path) {
    // The names come from the request: they must not reach anything but our own files.
    std::string folder;
    if (get_temp_dir(folder) || path_check(path) || !path_is_inside(path, folder)) return false;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.substr(0, slash) != folder) return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void delete_request_attachments(xml& request) {
    xml::node* body = xml_nodes::child(request.root(), "Body");
    for (xml::node* attachment : xml_nodes::children(body, "attachment")) {
        const std::string file = xml_nodes::child_text(attachment, "file_name");
        if (file.empty()) continue;
        // One that cannot be deleted stays in the temporary folder, which goes at exit.
        if (is_own_temp_file(file))
            (void)file_delete_in_background(file);
        else
            trace("ControlModule", "attachment left alone (not a temporary file): %s", file.c_str());
    }
}
