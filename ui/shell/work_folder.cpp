/*
 * Reports work folder failures through the given MessageBoxes as error boxes with a single OK
 * button, filling the folder's shown name and the reason into the translated texts.
 */
#include "ui/shell/work_folder.h"

#include "core/error_codes.h"
#include "core/temp_base_problem.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/ui_seams.h"

void show_record_failed(MessageBoxes& messages, QWidget* parent, const std::string& folder, int code) {
    // Some error texts name the folder themselves ("Not enough space on disk '%s'.").
    messages.show(parent, TEXT_EXTRACTED_RECORD_FAILED,
                  {shown_name(folder), qtr_format(code, shown_name(folder))}, MB_OK | MB_ICONERROR);
}

void show_work_folder_failed(MessageBoxes& messages, QWidget* parent, WorkPlace place) {
    std::string folder, reason;
    // Only the viewer place asks whether the work base was refused; for other places reason stays
    // empty, and the box names the folder the work folder was to be made in.
    if (place == WorkPlace::viewer) work_base_problem(folder, reason);
    if (!reason.empty()) {
        messages.show(parent, TEXT_WORK_BASE_UNUSABLE, {shown_name(folder), to_qstring(reason)},
                      MB_OK | MB_ICONERROR);
        return;
    }
    messages.show(parent, ERR_CANT_CREATE_DIR, {to_qstring(work_place_folder(place))}, MB_OK | MB_ICONERROR);
}
