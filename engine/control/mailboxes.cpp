// "Mailboxes": per session, the queue of item types that tell its client which cached
// data to refresh. A type is queued at most once per mailbox.
#include "engine/control/control_module.h"
#include "engine/control/session_records.h"

namespace ControlModule {
namespace {

xml g_mailboxes;

}  // namespace

xml& mailboxes() {
    return g_mailboxes;
}

void post_mailbox_item(const std::string& type, const std::string& coffer_id, const std::string& user_id) {
    xml& boxes = mailboxes();
    for (xml::node* box : xml_nodes::children(boxes.root(), "mailbox")) {
        if (xml_nodes::child_text(box, "coffer_id").empty() || xml_nodes::child_text(box, "user_id").empty())
            continue;
        if (!session_records::matches(box, coffer_id, user_id)) continue;
        if (xml_nodes::find_by_child(box, "item", "type", type)) continue;
        xml::node* item = xml_nodes::add(boxes, box, "item");
        // An item without its type (no memory for it) is delivered as nothing and taken.
        if (item) (void)xml_nodes::set_child_text(boxes, item, "type", type);
    }
}

}  // namespace ControlModule
