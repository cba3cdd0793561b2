/*
 * Implements the pieces that pack-building windows share: one warning message listing what a pack
 * left out, and an RAII bracket around the progress window. Both are used by the windows that call
 * the client's pack builder.
 */
#include "ui/dialogs/pack_build.h"

#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/ui_seams.h"

#include <QStringList>

namespace {

// A message box stays readable: the rest is counted.
constexpr size_t LEFT_OUT_LINES_SHOWN = 30;

}  // namespace

// With 45 entries, for example, the message shows 30 lines and one more line counting the other
// 15.
void show_left_out(QWidget* parent, MessageBoxes& messages, const std::vector<DataMan::LeftOut>& left_out) {
    if (left_out.empty()) return;
    QStringList lines;
    for (size_t i = 0; i < left_out.size() && i < LEFT_OUT_LINES_SHOWN; ++i)
        lines.append(to_qstring(DataMan::left_out_line(left_out[i])));
    if (left_out.size() > LEFT_OUT_LINES_SHOWN)
        lines.append(qtr_fill(TEXT_LEFT_OUT_MORE, {QString::number(left_out.size() - LEFT_OUT_LINES_SHOWN)}));
    messages.show(parent, TEXT_PACK_LEFT_OUT, {lines.join(QLatin1Char('\n'))}, MB_OK | MB_ICONWARNING);
}

// Each progress_begin is matched by progress_end in the destructor, so an early return inside the
// scope still closes the progress window.
ProgressBracket::ProgressBracket(QWidget* parent, int mode) {
    progress_begin(parent, mode);
}

ProgressBracket::~ProgressBracket() {
    progress_end();
}
