#include "ui/dialogs/CStoreDlg.h"

#include "client/admin_requests.h"
#include "client/session.h"
#include "client/store_view.h"
#include "core/last_error.h"
#include "ui/dialogs/CStoreTab.h"
#include "ui/shell/qt_text.h"

namespace {

// Dialogs of the store open a little below and right of the window that opens them.
constexpr int OFFSET = 25;

}  // namespace

CStoreDlg::CStoreDlg(QWidget* parent, xml& store, const UiSeams& seams)
    : CTabDlg(parent, seams), store_(store), read_only_(!DataMan::may_administer_store()) {
    (void)copy_.create(nullptr, "store");
    (void)copy_.copy_element(0, "store", store_, 0, "store");
    (void)copy_.clear_different_marks(0);
    page_ = new CStoreTab(this, store_, copy_, read_only_, seams_);
}

CStoreDlg::~CStoreDlg() = default;

void CStoreDlg::init_dialog() {
    CTabDlg::init_dialog();
    std::string client;
    if (DataMan::get_cur_coffer_client_name(client)) client.clear();
    setWindowTitle(qtr(TITLE_ID) + QStringLiteral(" - ") + to_qstring(client));
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().topLeft() + QPoint(OFFSET, OFFSET));
    add_page(page_);
    show_page(page_);
}

void CStoreDlg::on_ok() {
    if (CTabPage* page = current_page()) page->save_data();
    if (copy_.has_different_marks(0)) {
        const DataMan::StoreView store = DataMan::store_view(copy_);
        const std::string& id = store.store_id;
        const std::string& name = store.name;
        // The client has shown why it failed; the new name stays in the field.
        if (DataMan::modify_store(id, name)) return;
        (void)copy_.clear_different_marks(0);
    }
    end_ok();
}
