#include "ui/dialogs/pack_build.h"

#include "client/coffer_key_holder.h"
#include "codec/pack_file.h"
#include "core/secret.h"
#include "core/temp_names.h"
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

int start_filelist(xml& list, const std::string& title, const std::string& owner, int compress) {
    if (list.create(nullptr, "filelist") || list.set_text(0, "filelist/title", title.c_str()) ||
        list.set_text(0, "filelist/owner", owner.c_str()))
        return 1;
    if (compress >= 0 && list.set_int(0, "filelist/compress", compress)) return 1;
    return 0;
}

int add_filelist_file(xml& list, int index, const std::string& path) {
    return list.add_element(0, "filelist/file") ||
           list.set_text(0, xml::format_path("filelist/file[%d]/fullfilename", index).c_str(), path.c_str());
}

int build_pack_file(xml& list, std::string& target) {
    Secret key;
    if (DataMan::unmask_coffer_key(key) || make_temp_file_name(target)) return 1;
    PackFile builder;
    return builder.create_from_filelist(list, target, key.str(), &progress_notify);
}

void show_left_out(QWidget* parent, MessageBoxes& messages, const std::vector<DataMan::LeftOut>& left_out) {
    if (left_out.empty()) return;
    QStringList lines;
    for (size_t i = 0; i < left_out.size() && i < LEFT_OUT_LINES_SHOWN; ++i)
        lines.append(to_qstring(DataMan::left_out_line(left_out[i])));
    if (left_out.size() > LEFT_OUT_LINES_SHOWN)
        lines.append(qtr_fill(TEXT_LEFT_OUT_MORE, {QString::number(left_out.size() - LEFT_OUT_LINES_SHOWN)}));
    messages.show(parent, TEXT_PACK_LEFT_OUT, {lines.join(QLatin1Char('\n'))}, MB_OK | MB_ICONWARNING);
}

ProgressBracket::ProgressBracket(QWidget* parent, int mode) {
    progress_begin(parent, mode);
}

ProgressBracket::~ProgressBracket() {
    progress_end();
}
