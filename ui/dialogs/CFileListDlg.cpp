/*
 * Shows a pack's files as a folder tree and a file list. init_dialog runs at the first show and
 * reads the members once. build_dir_map derives every folder and its parents from the member names
 * and builds the tree. Picking a tree item refills the list from files_in_ with FileRow items,
 * which read members_ by reference, so members_ must not change while rows exist. View extracts
 * the pack once through the session and opens the file. finish, called from done or the
 * destructor, lets the session handle what was changed, and Export hands a chosen folder to the
 * exporter.
 */
#include "ui/dialogs/CFileListDlg.h"

#include "client/catalog_views.h"
#include "client/client_host.h"
#include "client/local_sources.h"
#include "client/pack_requests.h"
#include "client/session.h"
#include "core/dir_iter.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "platform/path_component.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/edit_front.h"
#include "ui/shell/CDialogStatusBar.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CTranslatedMenuBar.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/member_refusal.h"
#include "ui/shell/program_pictures.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/work_folder.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

namespace {

// The item data of a list row: the file's index in the pack; of a tree item: the folder's
// path in the pack, its bytes kept exactly.
constexpr int INDEX_ROLE = Qt::UserRole + 1;
// The root item's PATH_ROLE holds an empty byte array, so choosing the root shows the files stored
// under the empty folder key.
constexpr int PATH_ROLE = Qt::UserRole + 2;

// The statistics line is cut as its buffer cut it.
constexpr qsizetype kStatusCharacters = 127;

// Both '/' and '\\' split a path. The result is npos for a top-level folder name such as "docs".
size_t last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}

// Folder paths in order, letter case aside (ASCII), ties in byte order so the order is one.
bool path_less(const std::string& a, const std::string& b) {
    // Letters A-Z are folded to lower case and the bytes are compared unsigned, so bytes above 127
    // sort after ASCII. A prefix sorts first ("a" before "a/b"), which puts every parent ahead of
    // its children. Paths that are equal once folded fall back to byte order, so "Docs" comes
    // before "docs" because 'D' is below 'd'.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Bytes are converted to MiB with a floor of 0.1, so a small total never reads as zero. For
// example, 524288 bytes gives 0.5, and 1000 bytes or 0 bytes gives 0.1.
double megabytes(uint64_t bytes) {
    return std::max(static_cast<double>(bytes) / 1048576.0, 0.1);
}

// A row of the list: its texts are made from the pack's description when the list asks
// for them, so a folder of many files costs no more than the rows on the screen.
class FileRow final : public QTreeWidgetItem {
public:
    // The row keeps a reference to the member, not a copy. The pack index goes into INDEX_ROLE
    // through the base setData, and view_file reads it back from there.
    FileRow(const DataMan::PackMember& member, int index) : QTreeWidgetItem(UserType), member_(member) {
        QTreeWidgetItem::setData(0, INDEX_ROLE, index);
    }
    // Only the display texts and the size column's alignment are computed here. Every other role,
    // INDEX_ROLE included, comes from the base item's stored data.
    QVariant data(int column, int role) const override {
        if (role == Qt::DisplayRole) {
            if (column == 0) return shown_name(DataMan::file_base_name(member_.name));
            if (column == 1) return date();
            if (column == 2) return to_qstring(format_number(std::to_string(member_.size).c_str()));
        }
        if (role == Qt::TextAlignmentRole && column == 2) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QTreeWidgetItem::data(column, role);
    }
    QString name() const { return to_qstring(DataMan::file_base_name(member_.name)); }

private:
    QString date() const {
        // An unset time gives an empty date cell. Otherwise a copy is converted to local time, so
        // the member itself is not changed.
        if (!time_is_set(member_.datetime)) return {};
        Timestamp local = member_.datetime;
        time_to_local(local);
        return to_qstring(time_format(local, "date shorttime"));
    }
    const DataMan::PackMember& member_;
};

// The dialog disabled while the main window extracts into a folder; afterwards enabled and
// raised again.
class DialogDisabled {
public:
    // The dialog is disabled on construction and re-enabled, raised and activated in the
    // destructor, so it comes back on every return path of the export. Copying is deleted so the
    // restore runs only once.
    explicit DialogDisabled(QDialog* dialog) : dialog_(dialog) { dialog_->setEnabled(false); }
    ~DialogDisabled() {
        dialog_->setEnabled(true);
        dialog_->raise();
        dialog_->activateWindow();
    }
    DialogDisabled(const DialogDisabled&) = delete;
    DialogDisabled& operator=(const DialogDisabled&) = delete;

private:
    QDialog* dialog_;
};

}  // namespace

CFileListDlg::CFileListDlg(QWidget* parent, Exporter exporter, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      exporter_(std::move(exporter)),
      front_(this, seams_, [this](const std::string& folder) {
          // This is the export the edit front calls. With no exporter set, the call yields
          // fail(ERR_FAILED). front_ is declared after seams_ and exporter_, so both are set
          // before it is built.
          DialogDisabled disabled(this);
          return exporter_ ? exporter_(folder) : fail(ERR_FAILED);
      }) {
    setObjectName(QString::number(TEMPLATE_ID));
    setSizeGripEnabled(true);
    setWindowIcon(program_icon());

    menu_ = new CTranslatedMenuBar(this);
    menu_->setObjectName(QString::number(MENU_ID));
    menu_->load({{TEXT_MENU_FILE, {CLOSE_ID}}, {TEXT_MENU_ACTIONS, {EXPORT_ID, VIEW_ID}}});
    connect(menu_->action(CLOSE_ID), &QAction::triggered, this, [this] { accept(); });
    connect(menu_->action(EXPORT_ID), &QAction::triggered, this, [this] { export_pack(); });
    connect(menu_->action(VIEW_ID), &QAction::triggered, this, [this] { view_file(selected_row()); });

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIconSize(QSize(16, 16));
    tree_->setFixedWidth(180);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null item arrives when the tree is cleared; the list keeps its rows then. Storing the
        // shown folder in folder_to_select_ keeps the pending folder request in step with what is
        // shown.
        if (!item) return;
        // The root has no folder: it shows the files that lie in none.
        shown_folder_ = item->data(0, PATH_ROLE).toByteArray().toStdString();
        folder_to_select_ = to_qstring(shown_folder_);
        fill_file_list();
    });

    list_ = new CSelKeepListCtrl(this);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setColumnCount(3);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnWidth(0, 190);
    list_->setColumnWidth(1, 100);
    list_->setColumnWidth(2, 100);
    // The headers look like buttons; a click on one does nothing.
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(false);
    list_->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // View is enabled only while a row is selected, so every selection change updates it.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_commands(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { view_file(list_->indexOfTopLevelItem(item)); });

    status_ = new CDialogStatusBar(this);
    status_->setObjectName(QString::number(STATUS_BAR_ID));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu_);
    auto* views = new QHBoxLayout();
    views->setContentsMargins(2, 2, 2, 2);
    views->setSpacing(3);
    views->addWidget(tree_);
    views->addWidget(list_, 1);
    layout->addLayout(views, 1);
    layout->addWidget(status_);

    translate();
    update_commands();
    resize(600, 375);
}

// finish is guarded by finished_, so it does its work once, whether done ran first or the dialog
// is destroyed without it.
CFileListDlg::~CFileListDlg() {
    finish();
    // The rows read the pack's description, which goes before the widgets do.
    list_->clear();
}

void CFileListDlg::set_folder_to_select(const QString& folder) {
    // Paths longer than 1025 characters are cut to that length, not refused.
    folder_to_select_ = folder.left(1025);
}

void CFileListDlg::set_file_to_select(const QString& file) {
    file_to_select_ = file.left(1025);
}

void CFileListDlg::showEvent(QShowEvent* event) {
    // This runs on every show, but init_dialog returns at once after its first run, so the pack is
    // read at the first show unless a caller has already read it.
    init_dialog();
    QDialog::showEvent(event);
}

void CFileListDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CFileListDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID) + QStringLiteral(" - '") + shown_name(pack_title_) + QLatin1Char('\''));
    menu_->update_menu_bar(true);
    list_->setHeaderLabels({qtr(COLUMN_NAME_ID), qtr(COLUMN_DATE_ID), qtr(COLUMN_SIZE_ID)});
    tree_->setAccessibleName(qtr(TEXT_PACK_FOLDERS));
    list_->setAccessibleName(qtr(TEXT_FOLDER_FILES));
    // The title, headers and accessible names need no pack data. The status line needs members_,
    // so before init_dialog it is left unset.
    if (!initialised_) return;
    uint64_t files_size = 0;
    for (const DataMan::PackMember& m : members_) files_size += m.size;
    uint64_t pack_size = 0;
    (void)DataMan::get_cur_pack_size(pack_size);
    // The folder count adds one for the root. For example, members in "a/x" and "a/b/y" give dirs_
    // {a, a/b}, so 3 folders are counted. A failed size read leaves pack_size at 0, which is shown
    // as 0.1.
    status_text_ = to_qstring(tr_format_args(STATUS_TEXT_ID, {static_cast<int64_t>(members_.size()),
                                                              static_cast<int64_t>(dirs_.size() + 1),
                                                              megabytes(files_size), megabytes(pack_size)}))
                       .left(kStatusCharacters);
    status_->set_idle_text(status_text_);
}

void CFileListDlg::init_dialog() {
    if (initialised_) return;
    // initialised_ is set before the work, so a call made while it runs returns at once.
    initialised_ = true;
    pack_id_ = dm_text(&DataMan::get_cur_pack_id);
    pack_title_ = dm_text(&DataMan::get_cur_pack_title);
    // A nonzero result means the members could not be read; the dialog then shows an empty pack
    // instead of stopping.
    if (DataMan::get_cur_pack_members(members_)) members_.clear();
    build_dir_map();
    translate();
}

void CFileListDlg::build_dir_map() {
    WaitCursor wait;
    dirs_.clear();
    files_in_.clear();
    std::unordered_set<std::string> paths;
    for (int i = 0; i < static_cast<int>(members_.size()); ++i) {
        // files_in_ is keyed by the folder part exactly as the name gives it, with "" for files
        // that lie in no folder, which is the key the root shows.
        std::string folder = DataMan::file_folder_part(members_[i].name);
        files_in_[folder].push_back(i);
        // Each folder and its parents, up to one already known.
        while (!folder.empty() && paths.insert(folder).second) {
            size_t at = last_separator(folder);
            if (at == std::string::npos) break;
            folder.resize(at);
        }
    }
    std::vector<std::string> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end(), path_less);

    tree_->clear();
    const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
    root_item_ = new QTreeWidgetItem();
    root_item_->setText(0, shown_name(dm_text(&DataMan::get_cur_pack_title_path)));
    root_item_->setIcon(0, folder_icon);
    root_item_->setData(0, PATH_ROLE, QByteArray());
    // A parent sorts before its children, so it is always there when they come.
    for (const std::string& path : sorted) {
        size_t at = last_separator(path);
        // A parent that is not a key falls back to the root. For example, "/a" has parent "", so
        // it hangs under the root and is shown as "a".
        QTreeWidgetItem* parent = root_item_;
        if (at != std::string::npos) {
            auto it = dirs_.find(path.substr(0, at));
            if (it != dirs_.end()) parent = it->second;
        }
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, shown_name(at == std::string::npos ? path : path.substr(at + 1)));
        item->setIcon(0, folder_icon);
        item->setData(0, PATH_ROLE, QByteArray::fromStdString(path));
        dirs_.emplace(path, item);
    }
    tree_->addTopLevelItem(root_item_);
    root_item_->setExpanded(true);

    const std::string wanted = to_utf8(folder_to_select_);
    // A requested folder that is not in the pack is reported with ERR_DIR_NOT_EXIST, and the root
    // is shown instead.
    if (!wanted.empty() && !select_folder(wanted)) {
        seams_.messages->show(this, ERR_DIR_NOT_EXIST, {shown_name(to_utf8(folder_to_select_))},
                              MB_OK | MB_ICONERROR);
        // The root's file of that name would be another file: the one asked for stays pending.
        const QString pending = std::exchange(file_to_select_, QString());
        select_folder({});
        file_to_select_ = pending;
    }
    // With no folder requested, the root is selected. The tree's currentItemChanged handler then
    // fills the list.
    if (!tree_->currentItem()) select_folder({});
}

bool CFileListDlg::select_folder(const std::string& folder) {
    QTreeWidgetItem* item = root_item_;
    if (!folder.empty()) {
        auto it = dirs_.find(folder);
        if (it == dirs_.end()) return false;
        item = it->second;
    }
    if (!item) return false;
    // Making the already current item current emits no currentItemChanged, so in that case the
    // list is filled here directly.
    if (tree_->currentItem() == item) {
        fill_file_list();
    } else {
        tree_->setCurrentItem(item);
    }
    tree_->scrollToItem(item);
    return true;
}

// Rows are collected and added in one call, remembering the first row whose base name equals
// file_to_select_. A found file is selected and the request is cleared. A missing file is reported
// with ERR_FILE_NOT_EXIST but stays pending, so each later fill searches for it again and reports
// it again.
void CFileListDlg::fill_file_list() {
    WaitCursor wait;
    list_->clear();
    auto found = files_in_.find(shown_folder_);
    QList<QTreeWidgetItem*> rows;
    int wanted_row = -1;
    if (found != files_in_.end()) {
        rows.reserve(static_cast<qsizetype>(found->second.size()));
        for (int index : found->second) {
            auto* row = new FileRow(members_[index], index);
            if (wanted_row < 0 && !file_to_select_.isEmpty() && row->name() == file_to_select_)
                wanted_row = static_cast<int>(rows.size());
            rows.push_back(row);
        }
    }
    list_->addTopLevelItems(rows);
    if (!file_to_select_.isEmpty()) {
        if (wanted_row >= 0) {
            QTreeWidgetItem* row = list_->topLevelItem(wanted_row);
            list_->setCurrentItem(row);
            row->setSelected(true);
            // Scrolled once the list has laid its rows out.
            QTimer::singleShot(0, list_, [list = list_, wanted_row] {
                if (QTreeWidgetItem* r = list->topLevelItem(wanted_row)) list->scrollToItem(r);
            });
            file_to_select_.clear();
        } else {
            seams_.messages->show(this, ERR_FILE_NOT_EXIST, {shown_name(to_utf8(file_to_select_))},
                                  MB_OK | MB_ICONERROR);
        }
    }
    update_commands();
}

int CFileListDlg::row_of(const QString& name) const {
    // Every row is added by fill_file_list as a FileRow, which is what the static cast depends on.
    // The search is linear and compares names exactly.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (static_cast<const FileRow*>(list_->topLevelItem(i))->name() == name) return i;
    return -1;
}

int CFileListDlg::selected_row() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // The list allows single selection only, so the first selected item is the only one.
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

void CFileListDlg::update_commands() {
    if (QAction* view = menu_->action(VIEW_ID)) view->setEnabled(selected_row() >= 0);
}

bool CFileListDlg::begin_edit() {
    // On disk, where an edit saved after this run ended is found by the next start.
    if (session_.begin(WORK_USE, WorkPlace::viewer)) {
        show_work_folder_failed(*seams_.messages, this, WorkPlace::viewer);
        return false;
    }
    return session_.extract_for_edit(front_) == 0;
}

void CFileListDlg::view_file(int row) {
    // Both the row and the index stored in it are range-checked before members_ is read.
    if (row < 0 || row >= list_->topLevelItemCount()) return;
    const int index = list_->topLevelItem(row)->data(0, INDEX_ROLE).toInt();
    if (index < 0 || index >= static_cast<int>(members_.size())) return;
    const std::string& member = members_[index].name;
    // A name that would leave the work folder is never extracted to or run.
    std::string checked;
    // A nonzero result from member_path_in means the name is refused and nothing is extracted or
    // opened.
    if (member_path_in("/", member, checked)) {
        show_member_refused(*seams_.messages, this, member);
        return;
    }
    // Extracted once, at the first view; what the programs changed is looked for when the
    // dialog closes, in every extracted file.
    if (!session_.extracted() && !begin_edit()) return;
    (void)session_.view(member, front_);
}

void CFileListDlg::export_pack() {
    // std::nullopt makes the picker start in the remembered folder.
    CFolderDialog picker(qtr(TEXT_UNPACK_FOLDER), std::nullopt, this,
                         FOLDER_NEW_DIALOG_STYLE | FOLDER_EDIT_BOX | FOLDER_SHAREABLE, seams_);
    if (picker.do_modal() != CFolderDialog::RESULT_OK) return;
    const QString target = picker.chosen_folder();
    if (target.isEmpty()) return;
    // The folder is created along with its parents when needed. Anything that is not a directory
    // afterwards, whether creation failed or a file has that name, is reported as
    // ERR_CANT_CREATE_DIR.
    QDir().mkpath(target);
    if (!QFileInfo(target).isDir()) {
        seams_.messages->show(this, ERR_CANT_CREATE_DIR, {target}, MB_OK | MB_ICONERROR);
        return;
    }
    DialogDisabled disabled(this);
    // The exporter's result is dropped, because it has already shown its own messages.
    if (exporter_) (void)exporter_(target.toStdString());
}

void CFileListDlg::finish() {
    if (finished_) return;
    finished_ = true;
    // Only an extracted pack leaves anything for the session to finish.
    if (session_.extracted()) session_.finish(front_);
}

void CFileListDlg::done(int result) {
    // The window system's close button still reaches the dialog disabled for a viewer's run:
    // closing now would compare and remove the work folder before the viewer saves.
    if (session_.viewing()) return;
    // finish runs before the dialog closes, so the session's work on the extracted pack happens
    // while the dialog still exists.
    finish();
    QDialog::done(result);
}
