#include "engine/control/request_attachments.h"

#include "core/background_close.h"
#include "core/file_ops.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/attachment_handoff.h"
#include "engine/handler_support.h"

void delete_request_attachments(xml& request) {
    xml::node* body = xml_nodes::child(request.root(), "Body");
    for (xml::node* attachment : xml_nodes::children(body, "attachment")) {
        const std::string file = xml_nodes::child_text(attachment, "file_name");
        // Bytes handed over in memory left no file behind.
        if (file.empty() || attachment_handoff::is_handed(file)) continue;
        // One that cannot be deleted stays in the temporary folder, which goes at exit.
        if (handler_support::is_own_temp_file(file))
            (void)file_delete_in_background(file);
        else
            trace("ControlModule", "attachment left alone (not a temporary file): %s", file.c_str());
    }
    attachment_handoff::forget();
}
