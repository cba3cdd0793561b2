/*
 * Builds and runs the program chooser: the constructor loads the stored command list into an XML
 * document, or starts an empty one when loading fails, and the controls are built on first show.
 * Each list row is the element of the same index under commands/command, so add, remove, edit and
 * the selection handler all address the document by the selected row and then rebuild the list
 * from it. Desktop associations are appended for the session with the desktop origin, and accept
 * deletes entries marked that way before saving. The selection handler is the one place that sets
 * the chosen command line.
 */
#include "ui/dialogs/CGetViewCommandDlg.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "platform/command_line.h"
#include "ui/dialogs/CEditViewCommandDlg.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The file types whose desktop programs are offered, in this order.
constexpr const char* kOfferedExtensions[] = {".txt", ".htm", ".html", ".doc",
                                              ".xls", ".bmp", ".jpg",  ".mp3"};

// "yes": found among the desktop's associations, never stored; "1": added by the user.
constexpr const char* ORIGIN_DESKTOP = "yes";
constexpr const char* ORIGIN_USER = "1";

// Display names are cut with QString::left before they are stored: names found among the desktop's
// programs to 260 characters, names of programs the user adds to 128.
constexpr qsizetype kDesktopNameCharacters = 260;
constexpr qsizetype kUserNameCharacters = 128;

// Addresses one child of the index-th command, where index is the zero-based list row that
// fill_list and selected_row also use; for example, command_path(2, "name") is the third command's
// name.
std::string command_path(int index, const char* child) {
    return xml::format_path("commands/command[%d]/%s", index, child);
}

// The name a program is shown by: its file name up to the first '.'.
QString display_name(const QString& program) {
    QString name = QFileInfo(program).fileName();
    qsizetype dot = name.indexOf(QLatin1Char('.'));
    // A dot at position 0 does not cut the name, so ".viewer" stays whole while "view.sh" becomes
    // "view".
    return dot > 0 ? name.left(dot) : name;
}

// Accepts a regular file that the current user may execute, tested with access(X_OK) on the
// encoded absolute path; a directory fails isFile before access is called.
bool is_program_file(const QString& path) {
    QFileInfo info(path);
    return info.isFile() && access(QFile::encodeName(info.absoluteFilePath()).constData(), X_OK) == 0;
}

}  // namespace

// When loading fails or yields no root, an empty "commands" root is created, and the document is
// cleared if create returns nonzero; command_count then sees no root and treats the list as empty.
CGetViewCommandDlg::CGetViewCommandDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent), seams_(seams), list_(new CSelKeepListCtrl(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    if (settings_load_xml(SETTING_COMMANDS, commands_, "commands") != 0 || !commands_.root()) {
        unsigned short cursor = 0;
        if (commands_.create(&cursor, "commands")) commands_.clear();
    }
    list_->setObjectName(QString::number(LIST_ID));
    list_->setHeaderHidden(true);
    list_->setColumnCount(1);
    list_->setColumnWidth(0, 320);
    list_->setIconSize(QSize(16, 16));
    // The chosen command line follows the selection and nothing else: a removed or
    // refilled list leaves it as it was.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A deselection (row -1) keeps the previous choice, and a command without a command_line
        // child yields an empty choice.
        int row = selected_row();
        if (row < 0) return;
        std::optional<std::string> line;
        (void)commands_.get_text_dup(0, command_path(row, "command_line").c_str(), line);
        command_line_ = to_qstring(line.value_or(std::string()));
    });
}

// The controls are made when the dialog is first shown, after the caller said which file it
// is for, and before the window takes its size from them.
void CGetViewCommandDlg::setVisible(bool visible) {
    if (visible && !initialised_) init_dialog();
    QDialog::setVisible(visible);
}

void CGetViewCommandDlg::init_dialog() {
    initialised_ = true;
    setWindowTitle(qtr(TEMPLATE_ID));
    // A running file given by set_running_file or set_untyped_file selects that warning, with the
    // name filled in and a warning icon added; with none, the plain no-association notice is
    // shown.
    const bool warn = !running_file_.isEmpty();
    const int notice_id = warn ? warning_id_ : TEXT_NO_ASSOCIATION;
    auto* notice = new QLabel(warn ? qtr_format(notice_id, running_file_) : qtr(notice_id), this);
    notice->setObjectName(QString::number(notice_id));
    notice->setWordWrap(true);
    auto* notice_row = new QHBoxLayout;
    if (warn) {
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        notice_row->addWidget(icon);
    }
    notice_row->addWidget(notice, 1);
    auto* buttons = new QHBoxLayout;
    // Each button's id is captured by value, so one lambda per button selects its own handler.
    for (int id : {ADD_ID, REMOVE_ID, EDIT_ID}) {
        auto* button = new QPushButton(qtr(id), this);
        button->setObjectName(QString::number(id));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (id == ADD_ID) on_add();
            if (id == REMOVE_ID) on_remove();
            if (id == EDIT_ID) on_edit();
        });
    }
    buttons->addStretch();
    auto* group = new QGroupBox(this);
    // CRLF pairs in the hint text become "\n" before the label gets the text.
    auto* hint = new QLabel(qtr(TEXT_CHOOSE_HINT).replace(QLatin1String("\r\n"), QLatin1String("\n")), group);
    hint->setObjectName(QString::number(TEXT_CHOOSE_HINT));
    hint->setWordWrap(true);
    auto* group_layout = new QVBoxLayout(group);
    group_layout->addWidget(hint);
    auto* ok_cancel = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_cancel->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    ok_cancel->button(QDialogButtonBox::Ok)->setText(qtr(TEXT_OK));
    ok_cancel->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    ok_cancel->button(QDialogButtonBox::Cancel)->setText(qtr(TEXT_CANCEL));
    connect(ok_cancel, &QDialogButtonBox::accepted, this, &CGetViewCommandDlg::accept);
    connect(ok_cancel, &QDialogButtonBox::rejected, this, &CGetViewCommandDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(notice_row);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    layout->addWidget(group);
    layout->addWidget(ok_cancel);
    list_->setMinimumSize(340, 160);

    // Desktop programs are appended after the stored entries and before the list is filled; the
    // first row is made current outside fill_list's signal blocker, so a selection it brings
    // reaches the handler and sets the initial command line.
    add_desktop_programs();
    fill_list();
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

// Returns 0 when the document has no root or the count fails, because n starts at 0.
int CGetViewCommandDlg::command_count() {
    int n = 0;
    if (commands_.root()) (void)commands_.count(0, "commands/command", &n);
    return n;
}

// Linear search for an exact UTF-8 match of the whole command line; returns the zero-based index,
// or -1. Add and the desktop scan use it to keep duplicates out.
int CGetViewCommandDlg::find_command_line(const QString& command_line) {
    const std::string wanted = to_utf8(command_line);
    for (int i = 0, n = command_count(); i < n; ++i) {
        std::optional<std::string> line;
        if (commands_.get_text_dup(0, command_path(i, "command_line").c_str(), line) == 0 && line == wanted)
            return i;
    }
    return -1;
}

// Nothing is added when there is no root or add_element returns nonzero. Otherwise the new element
// is taken to be the last one, at index count - 1, and its four children are set there.
void CGetViewCommandDlg::append_command(const QString& command_line, const QString& name, int icon_index,
                                        const char* origin) {
    if (!commands_.root() || commands_.add_element(0, "commands/command")) return;
    int at = command_count() - 1;
    // Each value goes into the element just added; a failure leaves an entry that the
    // list still shows by what it has.
    (void)commands_.set_text(0, command_path(at, "name").c_str(), to_utf8(name).c_str());
    (void)commands_.set_text(0, command_path(at, "command_line").c_str(), to_utf8(command_line).c_str());
    (void)commands_.set_int(0, command_path(at, "icon_index").c_str(), icon_index);
    (void)commands_.set_text(0, command_path(at, "default").c_str(), origin);
}

// Returns the new icon's index in images_, or 0 when the platform gives no icon; such an entry
// then shows images_[0] if an icon was added earlier, and none otherwise.
int CGetViewCommandDlg::add_icon(const QString& program) {
    QIcon icon = QFileIconProvider().icon(QFileInfo(program));
    if (icon.isNull()) return 0;
    images_.append(icon);
    return static_cast<int>(images_.size() - 1);
}

// Asks the association seam for each offered extension in order. Empty commands, commands of
// MAX_COMMAND_LINE characters or more, and commands already listed are skipped, so a command line
// shared by ".htm" and ".html" appears once.
void CGetViewCommandDlg::add_desktop_programs() {
    for (const char* extension : kOfferedExtensions) {
        QString command = to_qstring(seams_.associations->open_command(extension));
        if (command.isEmpty() || command.size() >= MAX_COMMAND_LINE || find_command_line(command) >= 0)
            continue;
        QString program = program_of(command);
        append_command(command, display_name(program).left(kDesktopNameCharacters), add_icon(program),
                       ORIGIN_DESKTOP);
    }
}

void CGetViewCommandDlg::fill_list() {
    // Refilling is no choice of the user's: the view's own moves of the selection while
    // rows go and come must not change the chosen command line, and no row stays selected.
    const QSignalBlocker block(list_);
    list_->clear();
    for (int i = 0, n = command_count(); i < n; ++i) {
        std::optional<std::string> name;
        (void)commands_.get_text_dup(0, command_path(i, "name").c_str(), name);
        int icon = 0;
        (void)commands_.get_int(0, command_path(i, "icon_index").c_str(), &icon);
        auto* item = new QTreeWidgetItem(list_, QStringList(to_qstring(name.value_or(std::string()))));
        // An index outside images_ leaves the row without an icon; images_ holds only icons added
        // during this run.
        if (icon >= 0 && icon < images_.size()) item->setIcon(0, images_[icon]);
    }
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
}

// Gives the first selected item's top-level row, which equals its command's index in the document,
// or -1 when nothing is selected.
int CGetViewCommandDlg::selected_row() const {
    QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

void CGetViewCommandDlg::on_add() {
    QString program = seams_.pickers->choose_file(this, qtr(ADD_ID), QString());
    // A cancelled picker returns an empty path, and a file that cannot be executed is ignored
    // without a message.
    if (program.isEmpty() || !is_program_file(program)) return;
    program = QFileInfo(program).absoluteFilePath();
    QString command = command_line_for(program);
    // An overlong line is dropped without a message. A duplicate is not appended again, but the
    // list is still refilled, which clears the selection.
    if (command.size() >= MAX_COMMAND_LINE) return;
    if (find_command_line(command) < 0)
        append_command(command, display_name(program).left(kUserNameCharacters), add_icon(program),
                       ORIGIN_USER);
    fill_list();
}

void CGetViewCommandDlg::on_remove() {
    int row = selected_row();
    // Deleting shifts later elements down by one index, matching the rows of the refilled list.
    if (row < 0) return;
    (void)commands_.delete_element(0, xml::format_path("commands/command[%d]", row).c_str());
    fill_list();
}

void CGetViewCommandDlg::on_edit() {
    int row = selected_row();
    if (row < 0) return;
    std::optional<std::string> line;
    (void)commands_.get_text_dup(0, command_path(row, "command_line").c_str(), line);
    // The edit changes only the stored line; command_line_ keeps its value until the selection
    // changes again.
    CEditViewCommandDlg editor(to_qstring(line.value_or(std::string())), this);
    if (editor.exec() != QDialog::Accepted) return;
    (void)commands_.set_text(0, command_path(row, "command_line").c_str(),
                             to_utf8(editor.command_line()).c_str());
}

// Walks backwards so that deleting element i leaves the indexes still to be visited in place: with
// marked entries at 1 and 3, deleting 3 first keeps 1 where it was. An entry is deleted when
// get_bool reads its "default" child as true.
void CGetViewCommandDlg::accept() {
    for (int i = command_count() - 1; i >= 0; --i) {
        bool from_desktop = false;
        (void)commands_.get_bool(0, command_path(i, "default").c_str(), &from_desktop);
        if (from_desktop)
            (void)commands_.delete_element(0, xml::format_path("commands/command[%d]", i).c_str());
    }
    // With no program of the user's left, the programs stored before stay stored.
    if (command_count() > 0 && settings_save_xml(SETTING_COMMANDS, commands_)) {
        // The choice still holds for this file; the user learns that the list was not kept.
        int code = get_last_error();
        seams_.messages->show(this, code >= ERR_UNKNOWN ? code : ERR_FAILED, {}, MB_OK | MB_ICONERROR);
    }
    QDialog::accept();
}

// Splits with split_command_line, turns "%%" back into '%', and takes argv[0]. A name containing
// '/' is returned as is; any other name is looked up on the PATH and kept bare when not found. For
// example, "\"/opt/v/view\" \"%s\"" gives /opt/v/view.
QString CGetViewCommandDlg::program_of(const QString& command_line) {
    std::vector<std::string> argv;
    if (!split_command_line(to_utf8(command_line), argv) || argv.empty()) return {};
    substitute_file(argv, std::string());  // "%%" back to '%'
    QString program = to_qstring(argv[0]);
    if (program.contains(QLatin1Char('/'))) return program;
    QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

// Escapes '"', '\', '$' and '`' with a backslash and doubles '%'; for example, /opt/100%"v becomes
// "/opt/100%%\"v" "%s", and /usr/bin/view becomes "/usr/bin/view" "%s".
QString CGetViewCommandDlg::command_line_for(const QString& program) {
    QString quoted;
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            quoted += QLatin1Char('\\');
        // "%s" in the path would take the file's place; "%%" stands for a '%'.
        if (c == QLatin1Char('%')) quoted += c;
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1String("\" \"%s\"");
}
