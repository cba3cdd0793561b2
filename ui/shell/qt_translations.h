// Qt's own texts in the program's language: the standard buttons of message boxes, the file
// and folder dialogs, the other texts Qt builds itself. They come from Qt's translation files
// (Debian's qt6-translations-l10n) and follow the current language of the text table at
// every lookup, so a change of language reaches them without reinstalling anything. Where a
// language's file is missing, Qt's English texts stay.
#pragma once

class QCoreApplication;

// Loads Qt's translations of the three languages besides English and installs the
// translator on the application (once per process).
void install_qt_translations(QCoreApplication& app);
