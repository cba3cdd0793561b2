#include "ui/shell/dialog_placement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

int header_text_width(const QHeaderView* header, int logical) {
    const QString text = header->model()->headerData(logical, Qt::Horizontal).toString();
    if (text.isEmpty()) return 0;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.text = text;
    option.section = logical;
    if (header->isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

void fit_headers(QWidget* window) {
    for (QHeaderView* header : window->findChildren<QHeaderView*>()) {
        if (header->orientation() != Qt::Horizontal || !header->model()) continue;
        int whole = 0;
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical)) continue;
            const int needed = header_text_width(header, logical);
            if (header->sectionSize(logical) < needed) header->resizeSection(logical, needed);
            // A stretched last section needs no more than its text.
            const bool stretched =
                header->stretchLastSection() && header->visualIndex(logical) == header->count() - 1;
            whole += stretched ? needed : header->sectionSize(logical);
        }
        // The list grows to show every header whole.
        auto* view = qobject_cast<QAbstractScrollArea*>(header->parentWidget());
        if (!view) continue;
        whole += 2 * view->frameWidth();
        if (view->minimumWidth() < whole) view->setMinimumWidth(whole);
    }
}

void fit_title(QWidget* window) {
    if (window->windowTitle().isEmpty()) return;
    QFont bold = window->font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + TITLE_BAR_ROOM;
    if (window->width() < needed) window->resize(std::min(needed, window->maximumWidth()), window->height());
}

QPointer<QWidget>& main_window() {
    static QPointer<QWidget> window;
    return window;
}

// The window a dialog belongs to: its parent's, else the active one, else the program's
// main window when it shows.
const QWidget* owner_of(const QWidget* dialog) {
    if (const QWidget* parent = dialog->parentWidget()) return parent->window();
    const QWidget* active = QApplication::activeWindow();
    if (active && active != dialog) return active;
    const QWidget* main = main_window();
    return main && main->isVisible() && main != dialog ? main : nullptr;
}

// Places each dialog when it shows; a dialog that builds its controls in its own show
// handler has grown by the end of the show, and is placed again then.
class DialogPlacement final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::ShowToParent) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow()) return false;
        if (event->type() == QEvent::Show) {
            // A dialog placed by its own rule, or by the user before, stays where it is.
            if (dialog->testAttribute(Qt::WA_Moved)) {
                fit_title_and_headers(dialog);
                return false;
            }
            place(dialog);
            dialog->setProperty(kPlacedSize, dialog->size());
            dialog->setProperty(kPlacedAt, dialog->pos());
            return false;
        }
        // What the show handler built is fitted too.
        fit_title_and_headers(dialog);
        if (dialog->property(kPlacedSize).isValid()) {
            const QSize placed = dialog->property(kPlacedSize).toSize();
            dialog->setProperty(kPlacedSize, QVariant());
            const QPoint at = dialog->property(kPlacedAt).toPoint();
            dialog->setProperty(kPlacedAt, QVariant());
            // A dialog that moved itself in its show handler keeps its own place; one that
            // grew is placed again once the layouts it asked for have settled.
            if (dialog->pos() != at) return false;
            QPointer<QDialog> grown(dialog);
            QTimer::singleShot(0, dialog, [grown, at, placed] {
                if (grown && grown->pos() == at && grown->size() != placed) place(grown);
            });
        }
        return false;
    }

private:
    static constexpr const char* kPlacedSize = "cofferettePlacedSize";
    static constexpr const char* kPlacedAt = "cofferettePlacedAt";

    static void place(QDialog* dialog) {
        fit_title_and_headers(dialog);
        if (QLayout* layout = dialog->layout()) layout->activate();
        if (const QWidget* owner = owner_of(dialog)) dialog->move(centred_over(dialog, owner));
    }
};

}  // namespace

QPoint centred_over(const QWidget* window, const QWidget* owner) {
    const QRect frame = window->frameGeometry();
    QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame.size(), owner->frameGeometry());
    const QScreen* screen = owner->screen();
    if (!screen) return place.topLeft();
    const QRect area = screen->availableGeometry();
    const int x =
        std::clamp(place.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y =
        std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

void fit_title_and_headers(QWidget* window) {
    fit_title(window);
    fit_headers(window);
}

void install_dialog_placement(QApplication& app, QWidget* main) {
    main_window() = main;
    static DialogPlacement* placement = nullptr;
    if (placement) return;
    placement = new DialogPlacement(&app);
    app.installEventFilter(placement);
}
