#include "ui/shell/work_folder.h"

#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/ui_seams.h"

void show_record_failed(MessageBoxes& messages, QWidget* parent, const std::string& folder, int code) {
    // Some error texts name the folder themselves ("Not enough space on disk '%s'.").
    messages.show(parent, TEXT_EXTRACTED_RECORD_FAILED,
                  {shown_name(folder), qtr_format(code, shown_name(folder))}, MB_OK | MB_ICONERROR);
}
