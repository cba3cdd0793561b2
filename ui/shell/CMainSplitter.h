// The main window's splitter: a 7-pixel bar and a border of its own around the panes
// (4 pixels left and right, 3 at the top), painted in the theme's bar colour.
#pragma once

#include <QSplitter>

class CMainSplitter : public QSplitter {
public:
    explicit CMainSplitter(QWidget* parent = nullptr);
};
