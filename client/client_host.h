// What the data manager needs of the window system: message boxes, the wait cursor, the
// news that the catalog changed (the tree view is rebuilt), and cancel requests. The
// interface installs the hooks; until then every hook answers as a user who pressed the
// default button, so the client runs headless in tests and tools. Transfers take their
// progress callback as a parameter.
#pragma once

#include "codec/progress.h"

#include <string>

struct ClientHost {
    // Shows a message: the text id it was made from (0 for none), the formatted text and
    // the box flags (buttons and icon). Returns the button pressed. Without it the core's
    // message box hook is used.
    int (*message_box)(int text_id, const std::string& text, unsigned flags) = nullptr;
    // Switches the wait cursor on (true) or back to the cursor it replaced (false).
    void (*wait_cursor)(bool on) = nullptr;
    // The cached catalog was replaced: the folder tree is built again.
    void (*catalog_changed)() = nullptr;
    // True when the user asked to cancel the running job.
    bool (*cancel_requested)() = nullptr;
};

ClientHost& client_host();

// Shows the text (already formatted; never used as a format) through the host.
int host_message_box(int text_id, const std::string& text, unsigned flags);
// The translated text of the id, shown with an OK button and no icon.
void host_show_text(int text_id);
void host_catalog_changed();
bool host_cancel_requested();

// The wait cursor for a scope. Nested scopes keep it on until the outermost one ends, so
// a request sent from inside another operation's wait never switches it off early.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Scopes alive now; for tests.
    static int depth();
};
