// The frame of the tabbed dialogs: a tab control (26601) that shows one page at a time,
// and OK (1) and Cancel (2). Leaving a page saves it; showing a page fills it, so values
// survive switching back and forth. The derived dialog makes its pages and its document,
// adds the pages in init_dialog, and saves the visible page before using its document
// in on_ok.
#pragma once

#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <vector>

class CTabPage;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;

class CTabDlg : public QDialog {
public:
    explicit CTabDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());
    ~CTabDlg() override;

    // Builds the dialog's content: the button texts (27000, 27001) here, the title and
    // the pages in the derived dialogs. Runs once, at the latest when the dialog is first
    // shown; tests call it directly.
    virtual void init_dialog();
    bool initialised() const { return initialised_; }

    // The page's on_show result, or 0 when the page is not in the dialog.
    virtual int show_page(CTabPage* page);
    // Saves the page and hides it.
    virtual void hide_page(CTabPage* page);

    // OK runs on_ok, which ends the dialog when it succeeds; Cancel ends it.
    void accept() override;
    virtual void on_ok();

    QTabWidget* tab_control() const { return tabs_; }
    CTabPage* current_page() const;
    QPushButton* ok_button() const;
    QPushButton* cancel_button() const;

protected:
    // Adds a tab whose text is the text of the page's template id.
    void add_page(CTabPage* page);
    void showEvent(QShowEvent* event) override;
    // Ends the dialog with OK (QDialog::accept).
    void end_ok();

    UiSeams seams_;  // a copy: callers may pass a temporary

private:
    void switch_to(int index);

    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    CTabPage* visible_ = nullptr;
    bool initialised_ = false;
};
