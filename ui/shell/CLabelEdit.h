// The in-place editor of a name in the folder tree and the pack list. While it has the
// focus, Ctrl+C, Ctrl+V, Ctrl+X and Delete act on its own text and never reach the main
// window's commands for the same keys; releasing Enter or Escape ends the editing at once
// (Escape cancelling it).
#pragma once

#include <QLineEdit>

#include <functional>

class CLabelEdit : public QLineEdit {
public:
    explicit CLabelEdit(QWidget* parent = nullptr);

    // Called with cancel = false for Enter and true for Escape.
    std::function<void(bool cancel)> end_edit;

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
