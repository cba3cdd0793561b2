/*
 * Builds the user toolbars from the "Customize" document. apply_customize makes sure a bar exists
 * for each document toolbar up to count, empties it and adds the window's actions or separators,
 * then deletes bars past the document's last toolbar. Each bar swallows tooltip events on itself
 * and, through a filter on every widget child, on its buttons too.
 */
#include "ui/shell/CUserToolBar.h"

#include "core/xml_document.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/qt_text.h"

#include <QAction>
#include <QChildEvent>
#include <QEvent>
#include <QMainWindow>
#include <QToolButton>

#include <vector>

CUserToolBar::CUserToolBar(int index, QWidget* parent) : QToolBar(parent), index_(index) {
    // The object name is FIRST_ID plus the index, so each slot's bar has its own name.
    setObjectName(QString::number(FIRST_ID + index));
    setAllowedAreas(Qt::AllToolBarAreas);
    setIconSize(QSize(16, 16));
    setMovable(true);
    translate();
}

void CUserToolBar::translate() {
    setWindowTitle(user_toolbar_title(index_));
    setAccessibleName(windowTitle());
}

void CUserToolBar::refresh() {
    // Undoes the setUpdatesEnabled(false) that apply_customize sets before refilling.
    setUpdatesEnabled(true);
    update();
}

bool CUserToolBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true;
    return QToolBar::event(event);
}

void CUserToolBar::childEvent(QChildEvent* event) {
    // Each widget child, the buttons included, gets this filter so its tooltip events are
    // swallowed as well.
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QToolBar::childEvent(event);
}

bool CUserToolBar::eventFilter(QObject*, QEvent* event) {
    // The buttons' own tooltips stay hidden: the status bar shows the command's tip.
    return event->type() == QEvent::ToolTip;
}

QString user_toolbar_title(int index) {
    return qtr_caption(CUserToolBar::FIRST_ID + index);
}

int apply_customize(QMainWindow& frame, CUserToolBar** toolbars, int count, const int* defaults,
                    const CommandLookup& lookup) {
    xml doc;
    load_customize(doc, defaults);
    const int in_document = customize_toolbar_count(doc);
    int dropped = 0;
    int i = 0;
    for (; i < in_document && i < count; ++i) {
        CUserToolBar*& bar = toolbars[i];
        if (!bar) {
            bar = new CUserToolBar(i, &frame);
            frame.addToolBar(Qt::TopToolBarArea, bar);
            bar->show();
        }
        // Updates stay off until refresh, so the bar is not repainted after each added button.
        bar->setUpdatesEnabled(false);
        // The separators belong to the bar; the commands to the window.
        const QList<QAction*> old_buttons = bar->actions();
        bar->clear();
        for (QAction* a : old_buttons)
            if (a->parent() == bar) delete a;
        // Ids the lookup does not know are counted and dropped from the document before its
        // buttons are read.
        dropped += customize_drop_commands(doc, i, [&lookup](int id) { return lookup(id) != nullptr; });
        for (const ToolbarButton& b : customize_buttons(doc, i)) {
            if (b.cmd_id == SEPARATOR_ID) {
                bar->addSeparator();
                continue;
            }
            QAction* action = lookup(b.cmd_id);
            bar->addAction(action);
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                button->setToolButtonStyle(b.has_text ? Qt::ToolButtonTextBesideIcon
                                                      : Qt::ToolButtonIconOnly);
        }
        bar->refresh();
    }
    // Slots from the document's toolbar count on are emptied, so a document with fewer toolbars
    // than count removes the rest.
    for (; i < count; ++i) {
        if (!toolbars[i]) continue;
        frame.removeToolBar(toolbars[i]);
        delete toolbars[i];
        toolbars[i] = nullptr;
    }
    // The document is stored again only when ids were dropped; the save's result is ignored.
    if (dropped) (void)save_customize(doc);
    return dropped;
}
