// The user's toolbars (at most four, ids 27680 + i), built from the document "Customize":
// apply_customize creates, refills or deletes them. Their buttons are the window's command
// actions, so they follow the commands' states; each button shows its picture, with the
// command's text beside it when the document asks for it. User toolbars show no tooltips.
#pragma once

#include "core/text_ids.h"

#include <QToolBar>

#include <functional>

class QAction;
class QMainWindow;

class CUserToolBar : public QToolBar {
public:
    static constexpr int FIRST_ID = TEXT_CMD_TOOLBAR;

    CUserToolBar(int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    // Redrawing on again after a refill.
    void refresh();
    // The title in the current language.
    void translate();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    int index_;
};

// The toolbar's title: the caption of 27680 + index ("Toolbar", "Toolbar1", ...).
QString user_toolbar_title(int index);

// The window's action of a command id; null for an id it does not know.
using CommandLookup = std::function<QAction*(int id)>;

// Makes the toolbars of the slots what "Customize" says (the default document when the
// setting is absent or unreadable): toolbar i of the document fills slot i (created on
// the window's top edge when empty) while i < count; slots after the document's last
// toolbar are deleted and emptied. Unknown command ids are left out, dropped from the
// document and the document is stored again. Returns how many ids were dropped.
int apply_customize(QMainWindow& frame, CUserToolBar** toolbars, int count, const int* defaults,
                    const CommandLookup& lookup);
