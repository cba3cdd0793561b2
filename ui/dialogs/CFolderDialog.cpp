/*
 * Wraps the folder picker seam. The start folder is the caller's or, when none is given, the one
 * stored under SETTING_DEFAULT_PATH. Every folder the user accepts is stored back under that name.
 */
#include "ui/dialogs/CFolderDialog.h"

#include "codec/settings.h"
#include "ui/shell/qt_text.h"

#include <string>

QString remembered_folder() {
    std::u16string stored;
    // A nonzero result means nothing could be read, and an empty folder is returned.
    if (settings_get_string(SETTING_DEFAULT_PATH, stored, nullptr, true)) return {};
    return QString::fromStdU16String(stored);
}

CFolderDialog::CFolderDialog(const QString& instruction, std::optional<QString> initial_folder,
                             QWidget* parent, unsigned flags, const UiSeams& seams)
    : instruction_(instruction), parent_(parent), flags_(flags), seams_(seams) {
    initial_ = initial_folder ? *initial_folder : remembered_folder();
}

int CFolderDialog::do_modal() {
    FolderChoice choice = seams_.pickers->choose_folder(parent_, instruction_, initial_, flags_);
    // A not-a-folder result is passed through. Any other non-OK result, or OK with an empty path,
    // counts as cancel and leaves chosen_ unchanged.
    if (choice.result == RESULT_NOT_A_FOLDER) return RESULT_NOT_A_FOLDER;
    if (choice.result != RESULT_OK || choice.path.isEmpty()) return RESULT_CANCEL;
    chosen_ = choice.path;
    // The folder is chosen whether or not it can be remembered.
    (void)settings_set_string(SETTING_DEFAULT_PATH, chosen_.toStdU16String(), nullptr, true);
    return RESULT_OK;
}
