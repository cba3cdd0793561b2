// "Cofferette Store - Container": one container of the store on one page (CContainerTab).
// For an existing container it shows the figures and folder and renames it with one
// request when the name was changed; for a new one it collects the folder, refuses places
// that cannot hold a container, and adds the container with the engine copying the
// store's files into it, a busy bar running meanwhile. A failure leaves the dialog open.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/dialogs/CTabDlg.h"

class CContainerTab;
class QProgressBar;

class CContainerDlg : public CTabDlg {
public:
    static constexpr int TITLE_ID = TEXT_STORE_DLG_TITLE;
    static constexpr int CONTAINER_ID = TEXT_CONTAINER_DLG_CONTAINER;
    static constexpr int NEW_ID = TEXT_CONTAINER_DLG_NEW;

    // store is the store page's copy; index the container's place in it, -1 for a new one.
    CContainerDlg(QWidget* parent, xml& store, int index, bool read_only,
                  const UiSeams& seams = default_seams());
    ~CContainerDlg() override;

    void init_dialog() override;
    void on_ok() override;
    // Closing is held off while the new container is being made.
    void reject() override;

    CContainerTab* container_page() const { return page_; }
    xml& copy() { return copy_; }
    QProgressBar* busy_bar() const { return busy_; }

    // The program file whose place may not hold a container (tests put in their own).
    void set_program_path(const QString& path) { program_path_ = path; }

private:
    void add_new_container();
    void refuse(int text_id, const std::string& path);

    xml& store_;
    xml copy_;
    int index_;
    bool read_only_;
    bool busy_flag_ = false;
    QString program_path_;
    CContainerTab* page_;
    QProgressBar* busy_;
};
