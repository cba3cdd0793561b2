// "Edit command line": edits the command line of one viewer program.
#pragma once

#include "core/text_ids.h"

#include <QDialog>

class QLineEdit;

class CEditViewCommandDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_EDIT_VIEW_COMMAND_DLG_TITLE;
    static constexpr int EDIT_ID = 27709;
    static constexpr int MAX_COMMAND_LINE = 1152;

    CEditViewCommandDlg(const QString& command_line, QWidget* parent = nullptr);

    void accept() override;
    const QString& command_line() const { return command_line_; }
    QLineEdit* edit() const { return edit_; }

private:
    QString command_line_;
    QLineEdit* edit_;
};
