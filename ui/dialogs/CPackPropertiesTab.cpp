/*
 * Builds and fills a read-only properties page for a pack or folder. The constructor makes every
 * row through add_row, and each value is a QLineEdit named by its numeric id, so set_value and
 * init_page can find it later with findChild. init_page reads the creation time and the creator
 * from the client's current pack or folder. For a pack it also reads the file count, both sizes
 * and the compression flag; for a folder the size group is hidden.
 */
#include "ui/dialogs/CPackPropertiesTab.h"

#include "client/client_host.h"
#include "client/object_cache.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/strings.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/xml_document.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// "login (name)" of the user who made the item; empty unless both are known.
std::string owner_text(const std::string& user_id) {
    // An empty id, an id not in the coffer's users, or a user missing either the login or the name
    // all give empty text.
    if (user_id.empty()) return {};
    for (const DataMan::CofferUser& user : DataMan::coffer_users()) {
        if (user.id != user_id) continue;
        if (user.login_name.empty() || user.user_name.empty()) return {};
        return user.login_name + " (" + user.user_name + ")";
    }
    return {};
}

QString number_text(uint64_t value) {
    // The value is turned into decimal digits first, then passed to format_number.
    return to_qstring(format_number(std::to_string(value).c_str()));
}

}  // namespace

std::string compression_ratio_text(uint64_t pack_size, uint64_t files_size) {
    // The zero check avoids dividing by zero. For a pack of 450 bytes whose files sum to 1000, the
    // result is "45.0".
    if (files_size == 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(pack_size) * 100.0 / static_cast<double>(files_size));
    return text;
}

QLineEdit* CPackPropertiesTab::add_row(QGridLayout* grid, int label_id, int value_id, bool number,
                                       const char* unit, int unit_id) {
    // The new row goes at grid->rowCount(), after the rows already in the grid.
    const int row = grid->rowCount();
    auto* label = new QLabel(qtr(label_id));
    label->setObjectName(QString::number(label_id));
    auto* value = new QLineEdit;
    // The value is named by its own id, which is what set_value searches for; the label carries
    // the text id.
    value->setObjectName(QString::number(value_id));
    value->setReadOnly(true);
    value->setAccessibleName(qtr(label_id));
    // Wide enough for a date and time or a login with its name, and for large sizes.
    value->setMinimumWidth(value->fontMetrics().averageCharWidth() * (number ? 16 : 32));
    label->setBuddy(value);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    if (number) value->setAlignment(Qt::AlignRight);
    if (unit) {
        // The units are the same in every language.
        auto* shown = new QLabel(QString::fromLatin1(unit));
        shown->setObjectName(QString::number(unit_id));
        grid->addWidget(shown, row, 2);
    }
    return value;
}

// The controls are made with the page, before the dialog shows it: children made later
// inside a visible page would stay hidden.
CPackPropertiesTab::CPackPropertiesTab(QWidget* parent, bool is_pack)
    : CTabPage(TEMPLATE_ID, parent), is_pack_(is_pack) {
    auto* frame = new QGroupBox(this);
    auto* top = new QGridLayout;
    add_row(top, DATE_LABEL_ID, DATE_ID, false);
    add_row(top, OWNER_LABEL_ID, OWNER_ID, false);
    top->setColumnStretch(1, 1);

    pack_group_ = new QGroupBox(frame);
    pack_group_->setObjectName(QString::number(PACK_GROUP_ID));
    auto* sizes = new QGridLayout(pack_group_);
    add_row(sizes, COUNT_LABEL_ID, COUNT_ID, true);
    add_row(sizes, FILES_SIZE_LABEL_ID, FILES_SIZE_ID, true, "B", FILES_SIZE_UNIT_ID);
    add_row(sizes, PACK_SIZE_LABEL_ID, PACK_SIZE_ID, true, "B", PACK_SIZE_UNIT_ID);
    add_row(sizes, RATIO_LABEL_ID, RATIO_ID, true, "%", RATIO_UNIT_ID);
    sizes->setColumnStretch(1, 1);
    sizes->setColumnMinimumWidth(2, 16);

    auto* inside = new QVBoxLayout(frame);
    inside->addLayout(top);
    inside->addWidget(pack_group_);
    inside->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
}

void CPackPropertiesTab::set_value(int id, const QString& text) {
    // findChild searches all descendants by object name, so values inside pack_group_ are found
    // too.
    auto* value = findChild<QLineEdit*>(QString::number(id));
    value->setText(text);
    // The beginning of a long text shows, not its end.
    value->setCursorPosition(0);
}

void CPackPropertiesTab::init_page() {
    // The wait cursor lasts while the client is queried.
    WaitCursor wait;
    Timestamp created = 0;
    std::string owner;
    if (is_pack_) {
        (void)DataMan::get_cur_pack_created_on(created);
        owner = dm_text(&DataMan::get_cur_pack_created_by);
    } else {
        (void)DataMan::get_cur_dir_created_on(created);
        owner = dm_text(&DataMan::get_cur_dir_created_by);
    }
    if (created) {
        // The stamp is converted to local time before it is formatted.
        time_to_local(created);
        set_value(DATE_ID, to_qstring(time_format(created, "date shorttime")));
    }
    set_value(OWNER_ID, shown_name(owner_text(owner)));

    if (!is_pack_) {
        pack_group_->hide();
        return;
    }
    int count = 0;
    uint64_t files_size = 0;
    uint64_t pack_size = 0;
    // compress starts at 1, so a failed read treats the pack as compressed and shows a ratio.
    int compress = 1;
    (void)DataMan::get_cur_pack_file_count(count);
    (void)DataMan::get_cur_pack_files_size(files_size);
    (void)DataMan::get_cur_pack_size(pack_size);
    (void)DataMan::get_cur_pack_compress(compress);
    set_value(COUNT_ID, number_text(static_cast<uint64_t>(count)));
    set_value(FILES_SIZE_ID, number_text(files_size));
    set_value(PACK_SIZE_ID, number_text(pack_size));
    if (compress != 0) {
        set_value(RATIO_ID, to_qstring(compression_ratio_text(pack_size, files_size)));
        return;
    }
    // A stored pack has no ratio to show.
    for (int id : {RATIO_LABEL_ID, RATIO_ID, RATIO_UNIT_ID})
        findChild<QWidget*>(QString::number(id))->setEnabled(false);
}
