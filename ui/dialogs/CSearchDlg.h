// "Search": the modeless window that finds a text in the titles of the current coffer's
// folders and packs, and in the folder and file names inside packs of several files,
// through the client's catalog search. Go to shows a hit in the main window: its folder
// in the tree, its pack in the list and, for a hit inside a pack, the pack's file list at
// the folder and the file. The main window keeps at most one; closing it destroys it.
#pragma once

#include "client/catalog_search.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CSelKeepListCtrl;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What Go to needs of the main window: the hit's folder selected in its tree and its pack in
// its list (each false when it is not there), and the pack's file list opened at a folder and
// a file.
struct SearchGoTo {
    std::function<bool(const std::string& folder_id)> select_folder;
    std::function<bool(const std::string& pack_id)> select_pack;
    std::function<void(const QString& folder, const QString& file)> open_file_list;
};

class CSearchDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_SEARCH_DLG_TITLE;
    static constexpr int TEXT_LABEL_ID = TEXT_SEARCH_DLG_TEXT_LABEL;
    static constexpr int TEXT_ID = 27462;
    static constexpr int MATCH_CASE_ID = TEXT_SEARCH_DLG_MATCH_CASE;
    static constexpr int START_ID = TEXT_SEARCH_DLG_START;
    static constexpr int RESULTS_LABEL_ID = TEXT_SEARCH_DLG_RESULTS_LABEL;
    static constexpr int LIST_ID = 27466;
    static constexpr int GO_TO_ID = TEXT_SEARCH_DLG_GO_TO;
    static constexpr int FIRST_COLUMN_ID = TEXT_SEARCH_DLG_FIRST_COLUMN;  // the four columns' texts follow
    static constexpr int COLUMN_COUNT = 4;

    CSearchDlg(QWidget* parent, SearchGoTo target, const UiSeams& seams = default_seams());
    ~CSearchDlg() override;

    // The title, the control texts and the column texts in the current language.
    void update_language();
    // Lists the hits of the text now in the edit; a message when there are none.
    void start_search();
    // Shows the selected row's hit in the main window (and a hit inside a pack in the
    // pack's file list, which runs modally).
    void go_to();

    // The hits of the last search, one per row in row order (a row's index is its hit's).
    const std::vector<DataMan::SearchHit>& results() const { return results_; }
    CSelKeepListCtrl* result_list() const { return list_; }
    QLineEdit* text_edit() const { return text_; }
    QCheckBox* match_case_box() const { return match_case_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* go_to_button() const { return go_to_; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_buttons();
    // Shares the list's width among the columns, so all four stay in view.
    void fit_columns();

    SearchGoTo target_;
    UiSeams seams_;
    QLabel* text_label_;
    QLineEdit* text_;
    QCheckBox* match_case_;
    QPushButton* start_;
    QLabel* results_label_;
    CSelKeepListCtrl* list_;
    QPushButton* go_to_;
    std::vector<DataMan::SearchHit> results_;
};
