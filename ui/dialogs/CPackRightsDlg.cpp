/*
 * Shows a pack's or folder's properties as a tab dialog with one page. The constructor copies the
 * pack_right element into own_, decides from the copy whether it is a pack, and makes the
 * properties page. init_dialog sets the title, adds the pages and shows the page asked for. OK and
 * Cancel both clear the copy before the dialog closes.
 */
#include "ui/dialogs/CPackRightsDlg.h"

#include "client/pack_requests.h"
#include "ui/dialogs/CPackPropertiesTab.h"
#include "ui/shell/qt_text.h"

CPackRightsDlg::CPackRightsDlg(QWidget* parent, xml& pack_right, int first_page, const UiSeams& seams)
    : CTabDlg(parent, seams), first_page_(first_page) {
    // A document without a root leaves the copy empty: the dialog then shows a folder's
    // fields under an empty title rather than failing.
    if (own_.create(nullptr, "pack_right") == 0 && DataMan::pack_right_view(pack_right).present)
        (void)own_.copy_element(0, "pack_right", pack_right, 0, "pack_right");
    // This is read from the copy, so an empty copy yields folder fields.
    is_pack_ = DataMan::pack_right_view(own_).pack;
    properties_ = new CPackPropertiesTab(this, is_pack_);
    pages_.push_back(properties_);
}

CPackRightsDlg::~CPackRightsDlg() = default;

void CPackRightsDlg::init_dialog() {
    CTabDlg::init_dialog();
    const QString title = shown_name(DataMan::pack_right_view(own_).title);
    setWindowTitle(qtr_format(is_pack_ ? PACK_TITLE_ID : FOLDER_TITLE_ID, title));
    for (CTabPage* page : pages_) add_page(page);
    // A first_page outside the page range falls back to page 0.
    const bool known = first_page_ >= 0 && first_page_ < static_cast<int>(pages_.size());
    show_page(pages_[known ? static_cast<std::size_t>(first_page_) : 0]);
}

void CPackRightsDlg::on_ok() {
    own_.clear();
    end_ok();
}

void CPackRightsDlg::reject() {
    own_.clear();
    CTabDlg::reject();
}
