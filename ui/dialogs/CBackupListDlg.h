// "List of saved backup commands": the coffer's backup definitions with the times of their
// last backup and restore. Creates, edits and deletes definitions (each change is sent at
// once) and starts backup and restore runs, which drive the dialog's bar; after each run
// the dialog shows what the run did and what it left out.
#pragma once

#include "client/backup_definitions.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <functional>
#include <string>

class DialogProgressBar;
struct BackupReport;
struct RestoreReport;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class CBackupListDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_BACKUP_LIST_DLG_TITLE;
    static constexpr int ABOUT_ID = TEXT_BACKUP_LIST_DLG_ABOUT;
    static constexpr int LIST_LABEL_ID = TEXT_BACKUP_LIST_DLG_LIST_LABEL;
    static constexpr int LIST_ID = 28003;
    static constexpr int NEW_ID = TEXT_BACKUP_LIST_DLG_NEW;
    static constexpr int EDIT_ID = TEXT_BACKUP_LIST_DLG_EDIT;
    static constexpr int DELETE_ID = TEXT_BACKUP_LIST_DLG_DELETE;
    static constexpr int RESTORE_ID = TEXT_BACKUP_LIST_DLG_RESTORE;
    static constexpr int BACKUP_ID = TEXT_BACKUP_LIST_DLG_BACKUP;
    static constexpr int COLUMN_TITLE_ID = TEXT_BACKUP_LIST_DLG_COLUMN_TITLE;
    static constexpr int COLUMN_BACKUP_ID = TEXT_BACKUP_LIST_DLG_COLUMN_BACKUP;
    static constexpr int COLUMN_RESTORE_ID = TEXT_BACKUP_LIST_DLG_COLUMN_RESTORE;
    static constexpr int BAR_ID = 28012;
    static constexpr int SUMMARY_LABEL_ID = TEXT_BACKUP_LIST_DLG_SUMMARY_LABEL;
    static constexpr int SUMMARY_ID = 28014;
    static constexpr int NAME_CHARACTERS = 1023;

    // Reads the coffer's definitions; a failed read has shown its message, and the dialog
    // then opens empty, says why in its summary, and offers no New.
    explicit CBackupListDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    BackupDefinitions& definitions() { return defs_; }
    QTreeWidget* list() const { return list_; }
    QProgressBar* bar() const { return bar_; }
    QPlainTextEdit* summary() const { return summary_; }

    // The buttons' work, for the tests as for the buttons.
    void new_definition();
    void edit_definition();
    void delete_definition();
    void start_backup();
    void start_restore();

    // True while a backup or restore runs.
    bool running() const { return running_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill(int selected);
    void update_buttons();
    // The document index of the selected row's definition, found by its exact name; -1.
    int selected_index();
    void run_started();
    void run_ended();
    // The steps of a backup or restore of the selected definition that differ: the run with
    // its bookkeeping, whether the list is refilled after a failed run, and the summary.
    struct RunSteps {
        std::function<int(int index, DialogProgressBar& bar)> run;
        bool refill_after_failure = false;
        std::function<void(const std::string& name, int rc, int code)> summary;
    };
    // Runs them with the dialog disabled, a wait cursor and the progress window in the mode.
    void run_selected(int mode, const RunSteps& steps);
    void show_backup_summary(const std::string& name, int rc, int code, const BackupReport& report);
    void show_restore_summary(const std::string& name, int rc, int code, const RestoreReport& report);

    UiSeams seams_;  // a copy: callers may pass a temporary
    BackupDefinitions defs_;
    QLabel* about_;
    QLabel* list_label_;
    QTreeWidget* list_;
    QPushButton* new_;
    QPushButton* edit_;
    QPushButton* delete_;
    QProgressBar* bar_;
    QPushButton* restore_;
    QPushButton* backup_;
    QLabel* summary_label_;
    QPlainTextEdit* summary_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool running_ = false;
    // The stored definitions were read: only then may the dialog send them back.
    bool read_ = false;
};
