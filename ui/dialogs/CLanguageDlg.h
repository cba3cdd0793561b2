// "Change language": the four languages of the text table, each with its flag. OK on
// another language makes it the current one and every open window translates itself
// again (the dialog ends with OK); OK on the current language ends it like Cancel.
#pragma once

#include "core/text_ids.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

class CLanguageDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_LANGUAGE_DLG_TITLE;
    static constexpr int LIST_ID = 26224;
    static constexpr int OK_TEXT_ID = TEXT_LANGUAGE_DLG_OK;

    explicit CLanguageDlg(QWidget* parent = nullptr);

    void accept() override;

    QTreeWidget* language_list() const { return list_; }

    // The flag index of a language name ("English" 0, "Magyar" 1, "Italiano" 2, "Česky" 3,
    // letter case ignored); -1 for any other name.
    static int flag_for_name(const QString& name);

private:
    QTreeWidget* list_;
    QPushButton* ok_;
};
