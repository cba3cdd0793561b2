// "Confirm file replace": may an existing file be overwritten while a pack's files are
// restored? The answer goes into the caller's integer: 1 yes, 2 yes to all, 3 no, 4 cancel
// (Cancel, Esc and the close box).
#pragma once

#include "core/text_ids.h"

#include <QDialog>

class QLabel;
class QPushButton;

class CReplaceDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = TEXT_REPLACE_DLG_TITLE;
    static constexpr int MESSAGE_ID = TEXT_REPLACE_DLG_MESSAGE;
    static constexpr int YES_ID = TEXT_REPLACE_DLG_YES;
    static constexpr int YES_TO_ALL_ID = TEXT_REPLACE_DLG_YES_TO_ALL;
    static constexpr int NO_ID = TEXT_REPLACE_DLG_NO;
    static constexpr int CANCEL_ID = 2;
    // The path is shortened to this many characters in the message; the tooltip has it whole.
    static constexpr int SHOWN_PATH_CHARACTERS = 46;

    CReplaceDlg(QWidget* parent, const QString& path, int* answer);

    QLabel* message() const { return message_; }
    QPushButton* button(int id) const;

    void reject() override;

private:
    void answer_with(int answer);

    int* answer_;
    QLabel* message_;
};
