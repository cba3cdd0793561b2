#include "core/ui_hooks.h"

UiHooks& ui_hooks() {
    static UiHooks hooks;
    return hooks;
}

void ui_pump_messages() {
    if (ui_hooks().pump_messages) ui_hooks().pump_messages();
}

int ui_message_box(const std::string& text, const std::string& caption, unsigned flags) {
    if (ui_hooks().message_box) return ui_hooks().message_box(text, caption, flags);
    // No interface: answer as the default (first) button would.
    switch (flags & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return ID_YES;
        // Retrying needs someone to mend the cause; without an interface it would loop.
        case MB_RETRYCANCEL:
            return ID_CANCEL;
        case MB_ABORTRETRYIGNORE:
            return ID_ABORT;
        default:
            return ID_OK;
    }
}
