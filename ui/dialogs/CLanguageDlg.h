// "Change language": the four languages of the text table, each with its flag. OK on
// another language makes it the current one and every open window translates itself
// again (the dialog ends with OK); OK on the current language ends it like Cancel.
#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;

class CLanguageDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = 26223;
    static constexpr int LIST_ID = 26224;
    static constexpr int OK_TEXT_ID = 26237;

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
