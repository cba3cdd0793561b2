// The in-place name editor of the folder tree and the pack list.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Edits a name in a CLabelEdit, so Delete and the clipboard keys stay the editor's own. The
// item's text is never set from it: the view sends the rename, and the refresh after the
// engine's answer shows the new name.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(QObject* parent, int max_length, std::function<void(const QString&)> commit);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override;
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override;

private:
    int max_length_;
    std::function<void(const QString&)> commit_;
};
