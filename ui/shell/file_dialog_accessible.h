// The accessible form of the file list in Qt's own file and folder dialogs. Qt's accessible
// table counts a list's children from the model's top rows but hands them out under the
// view's root, the folder shown: a screen reader walking the picker got cells of the wrong
// rows, or none at all (and a warning per cell) for an empty folder. Here the list's items
// are the rows of the folder it shows.
#pragma once

// Installs the accessible form for the file list of every file dialog (once per process).
void install_file_dialog_accessible();
