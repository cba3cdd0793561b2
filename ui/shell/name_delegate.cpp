/*
 * Supplies the in-place name editor of the item views and hands the typed name to the commit
 * callback instead of writing it into the model.
 */
#include "ui/shell/name_delegate.h"

#include "ui/shell/CLabelEdit.h"

NameDelegate::NameDelegate(QObject* parent, int max_length, std::function<void(const QString&)> commit)
    : QStyledItemDelegate(parent), max_length_(max_length), commit_(std::move(commit)) {}

QWidget* NameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new CLabelEdit(parent);
    edit->setFrame(false);
    edit->setMaxLength(max_length_);
    return edit;
}

void NameDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    // The text and the callback are copied into the queued lambda, so it does not depend on the
    // editor.
    QString text = static_cast<QLineEdit*>(editor)->text();
    // Sent once the editor has closed: the refresh the answer brings rebuilds the items.
    QMetaObject::invokeMethod(
        parent(), [commit = commit_, text] { commit(text); }, Qt::QueuedConnection);
}
