// The base of every page of a tabbed dialog. A page fills itself when it becomes visible
// (on_show) and writes its controls back into the dialog's document when it is left or
// the dialog is confirmed (save_data). Enter and Escape pressed in any control of the page
// act on the dialog's OK and Cancel, as they would outside the page.
#pragma once

#include <QWidget>

class CTabPage : public QWidget {
public:
    // template_id names the page: its tab text and object name.
    CTabPage(int template_id, QWidget* parent = nullptr);

    int template_id() const { return template_id_; }

    virtual void save_data() = 0;
    virtual int on_show() = 0;

    // Builds the page's controls; the dialog calls it once before the page is shown.
    virtual void init_page() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void watch(QObject* object);
    bool forward_key(QWidget* from, int key);

    int template_id_;
};
