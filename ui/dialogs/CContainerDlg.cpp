/*
 * Runs the container dialog on a private copy of the store document. The constructor copies the
 * caller's store element into copy_ and clears its difference marks, and the single CContainerTab
 * page reads and writes that copy. On OK the page saves into the copy first. An existing container
 * is then renamed by one request only when the copy carries difference marks, while a new one goes
 * through add_new_container. That method checks the folder, fills in its final path and hands a
 * one-container document to the engine. busy_flag_ holds off OK and closing while that request
 * runs.
 */
#include "ui/dialogs/CContainerDlg.h"

#include "client/admin_requests.h"
#include "client/setup_checks.h"
#include "client/store_view.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CContainerTab.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pixels by which init_dialog places the dialog right of and below its owner window's top left
// corner.
constexpr int OFFSET = 25;

}  // namespace

CContainerDlg::CContainerDlg(QWidget* parent, xml& store, int index, bool read_only, const UiSeams& seams)
    : CTabDlg(parent, seams),
      store_(store),
      index_(index),
      read_only_(read_only),
      program_path_(QCoreApplication::applicationFilePath()),
      busy_(new QProgressBar(this)) {
    (void)copy_.create(nullptr, "store");
    (void)copy_.copy_element(0, "store", store_, 0, "store");
    (void)copy_.clear_different_marks(0);
    // Marks are cleared before the page is built, so any mark has_different_marks finds at OK
    // comes from this dialog's own edits.
    page_ = new CContainerTab(this, store_, copy_, index_, read_only_, seams_);
    busy_->setObjectName(QStringLiteral("busy"));
    busy_->setTextVisible(false);
    busy_->hide();
    // The bar goes second in the base dialog's column only when that layout is a QVBoxLayout;
    // otherwise it is never placed in a layout.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(1, busy_);
}

CContainerDlg::~CContainerDlg() = default;

void CContainerDlg::init_dialog() {
    CTabDlg::init_dialog();
    QString title = qtr(TITLE_ID) + QStringLiteral(" - ") + qtr(CONTAINER_ID);
    if (index_ < 0) {
        title += QStringLiteral(" - ") + qtr(NEW_ID);
    } else {
        // The container's name, or its place in the store when it has none.
        const std::vector<DataMan::ContainerView> all = DataMan::store_view(copy_).containers;
        // An index past the end of the view gives an empty name, so the title falls back to the
        // number.
        const std::string name = index_ < static_cast<int>(all.size()) ? all[index_].name : std::string();
        title += QStringLiteral(" [") + (name.empty() ? QString::number(index_) : to_qstring(name)) +
                 QStringLiteral("]");
    }
    setWindowTitle(title);
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().topLeft() + QPoint(OFFSET, OFFSET));
    add_page(page_);
    show_page(page_);
}

void CContainerDlg::reject() {
    // The engine lets window events through during new_container, so Escape or the close box can
    // arrive then; both are ignored until busy_flag_ drops.
    if (busy_flag_) return;
    CTabDlg::reject();
}

void CContainerDlg::refuse(int text_id, const std::string& path) {
    seams_.messages->show(this, text_id, path.empty() ? QStringList() : QStringList{to_qstring(path)},
                          MB_OK | MB_ICONWARNING);
}

void CContainerDlg::on_ok() {
    if (busy_flag_) return;
    // Nothing could be changed: OK only closes.
    if (read_only_) return end_ok();
    page_->save_data();
    if (index_ < 0) return add_new_container();
    // Only a copy that carries difference marks after the page's save_data needs the request;
    // otherwise OK just closes.
    if (copy_.has_different_marks(0)) {
        const DataMan::StoreView store = DataMan::store_view(copy_);
        // An index past the end of the view leaves the dialog open without sending anything.
        if (index_ >= static_cast<int>(store.containers.size())) return;
        const std::string& store_id = store.store_id;
        const std::string& id = store.containers[index_].id;
        const std::string& name = store.containers[index_].name;
        // The client has shown why it failed; the dialog stays for another try.
        if (DataMan::modify_container(store_id, id, name)) return;
        (void)copy_.clear_different_marks(0);
    }
    end_ok();
}

void CContainerDlg::add_new_container() {
    const DataMan::StoreView store = DataMan::store_view(copy_);
    const std::vector<DataMan::ContainerView>& all = store.containers;
    // With no entry at all, the page added nothing, so there is nothing to drop and the dialog
    // stays open.
    if (all.empty()) return;
    // The element the page added goes again whenever the dialog stays open, so the next OK
    // adds exactly one.
    auto drop = [&] { DataMan::remove_container_entry(copy_, all.size() - 1); };
    const std::string path = all.back().path;
    // The page stores an empty path when the folder edit held only blanks.
    if (path.empty()) {
        drop();
        return refuse(TEXT_CONTAINER_PATH_MANDATORY, {});
    }
    // The same checks as setup and the command line, each refusal with its reason; the
    // program's own place is known here only.
    const QString typed = page_->typed_folder();
    std::vector<std::string> occupied;
    // Every container but the last, which is the new one: with three entries, the paths of entries
    // 0 and 1 are passed.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) occupied.push_back(all[i].path);
    NewContainerPlace place;
    // The program-path test comes first; a nonzero result from check_new_container_folder leaves
    // its reason to get_last_error, and zero means the place is usable.
    const int refused = within_program_path(program_path_, typed)                     ? TEXT_FOLDER_UNUSABLE
                        : check_new_container_folder(to_utf8(typed), occupied, place) ? get_last_error()
                                                                                      : 0;
    if (refused) {
        drop();
        return refuse(refused, to_utf8(typed));
    }
    // Declining to make the missing folders drops the entry with no further message.
    if (makes_parent_folders(place.missing) &&
        seams_.messages->show(this, TEXT_MAKE_MISSING_FOLDERS, {typed, to_qstring(place.missing.front())},
                              MB_YESNO | MB_ICONQUESTION) != ID_YES) {
        drop();
        return;
    }
    // The checked place replaces the folder the page stored; with four entries this is
    // store/container[3]/path.
    const std::string at = xml::format_path("store/container[%d]/path", static_cast<int>(all.size()) - 1);
    if (copy_.set_text(0, at.c_str(), place.container.c_str())) {
        drop();
        return refuse(ERR_FAILED, {});
    }
    xml container;
    // The engine gets a separate document whose root is a copy of the new container's element.
    if (container.create(nullptr, "container") ||
        container.copy_element(
            0, "container", copy_, 0,
            xml::format_path("store/container[%d]", static_cast<int>(all.size()) - 1).c_str())) {
        drop();
        return refuse(ERR_FAILED, {});
    }
    const std::string& store_id = store.store_id;
    // The engine copies every file of the store into the new folder, which takes a while
    // for a large store; it lets the window events through meanwhile.
    busy_flag_ = true;
    page_->setEnabled(false);
    ok_button()->setEnabled(false);
    cancel_button()->setEnabled(false);
    // A range of 0 to 0 makes the bar run without showing any figure.
    busy_->setRange(0, 0);
    busy_->show();
    const int failed = DataMan::new_container(store_id, container);
    busy_->hide();
    page_->setEnabled(true);
    ok_button()->setEnabled(true);
    cancel_button()->setEnabled(true);
    busy_flag_ = false;
    // The engine has already reported its failure; only the entry goes, so the next OK adds
    // exactly one again.
    if (failed) {
        drop();
        return;
    }
    end_ok();
}
