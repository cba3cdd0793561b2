#include "ui/dialogs/CStoreDlg.h"

#include "client/admin_requests.h"
#include "client/session.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "ui/dialogs/CStoreTab.h"
#include "ui/shell/qt_text.h"

namespace {

// Dialogs of the store open a little below and right of the window that opens them.
constexpr int OFFSET = 25;

}  // namespace

int load_main_store(xml& store) {
    xml catalog;
    if (DataMan::get_store_catalog(catalog)) return 1;
    if (!xml_nodes::find_by_child(catalog.root(), "store", "store_id", MAIN_STORE_ID))
        return fail(ENGINE_UNDEFINED_STORE_ID);
    if (store.create(nullptr, "store") ||
        store.copy_element(0, "store", catalog, 0, "store_catalog/store[store_id=00]"))
        return 1;
    return 0;
}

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
        const std::string id = xml_nodes::child_text(copy_.root(), "store_id");
        const std::string name = xml_nodes::child_text(copy_.root(), "name");
        // The client has shown why it failed; the new name stays in the field.
        if (DataMan::modify_store(id, name)) return;
        (void)copy_.clear_different_marks(0);
    }
    end_ok();
}
