// "Choose program": the programs a file can be viewed with when the desktop has none for
// its type. The list holds the user's own programs (the "Commands" document of the
// settings store) and, for this run only, the programs the desktop associates with a few
// common file types. The chosen program's command line has "%s" for the file.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QIcon>
#include <QList>

class CSelKeepListCtrl;
class QPushButton;

constexpr const char* SETTING_COMMANDS = "Commands";

class CGetViewCommandDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_GET_VIEW_COMMAND_DLG_TITLE;
    static constexpr int LIST_ID = 27703;
    static constexpr int ADD_ID = TEXT_GET_VIEW_COMMAND_DLG_ADD;
    static constexpr int REMOVE_ID = TEXT_GET_VIEW_COMMAND_DLG_REMOVE;
    static constexpr int EDIT_ID = TEXT_GET_VIEW_COMMAND_DLG_EDIT;
    static constexpr int MAX_COMMAND_LINE = 1152;

    explicit CGetViewCommandDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    // The file to be viewed is a program, a script or a package (shown by this name): the
    // dialog warns that choosing a program may run it. Called before the dialog is shown.
    void set_running_file(const QString& shown_name) {
        running_file_ = shown_name;
        warning_id_ = TEXT_RUNS_CODE_WARNING;
    }
    // The file has no extension: what it is, and whether it runs, cannot be told from its
    // name, so the dialog warns the same way.
    void set_untyped_file(const QString& shown_name) {
        running_file_ = shown_name;
        warning_id_ = TEXT_UNTYPED_FILE_WARNING;
    }

    // Fills the list: the texts, the desktop's programs, the first row selected. Runs
    // once, at the latest when the dialog is first shown; tests call it directly.
    void init_dialog();

    void on_add();
    void on_remove();
    void on_edit();
    // Drops the desktop's programs from the document and stores the rest, then ends.
    void accept() override;

    // The command line of the program chosen last; empty when none was.
    const QString& command_line() const { return command_line_; }

    xml& document() { return commands_; }
    CSelKeepListCtrl* program_list() const { return list_; }
    void setVisible(bool visible) override;

    // The program a command line starts: its first argument, looked up on the PATH when
    // it names no folder. Empty when the command line does not split.
    static QString program_of(const QString& command_line);
    // The command line that runs program with the file as its one argument, quoted so
    // that no character of the path can change how it splits.
    static QString command_line_for(const QString& program);

private:
    int command_count();
    int find_command_line(const QString& command_line);
    void append_command(const QString& command_line, const QString& name, int icon_index, const char* origin);
    void add_desktop_programs();
    int add_icon(const QString& program);
    void fill_list();
    int selected_row() const;

    UiSeams seams_;  // a copy: callers may pass a temporary
    xml commands_;
    QList<QIcon> images_;
    CSelKeepListCtrl* list_;
    QString command_line_;
    QString running_file_;
    int warning_id_ = TEXT_RUNS_CODE_WARNING;
    bool initialised_ = false;
};
