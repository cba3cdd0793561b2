/*
 * Installs one translator that passes each lookup to the Qt base translation of the current
 * language. The translations of all languages are loaded when it is built. Because the language is
 * read at every translate call, switching language needs no new install.
 */
#include "ui/shell/qt_translations.h"

#include "core/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <array>
#include <memory>

namespace {

// Qt's file name for each language, in the text table's column order; English is Qt's own.
constexpr std::array<const char*, kLanguageCount> kQtLanguageCodes = {nullptr, "hu", "it", "cs"};

class CurrentLanguageTranslator final : public QTranslator {
public:
    CurrentLanguageTranslator() {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (unsigned language = 0; language < kLanguageCount; ++language) {
            // A null code has no file to load, so its slot stays null.
            if (!kQtLanguageCodes[language]) continue;
            auto translator = std::make_unique<QTranslator>();
            // Loads "qtbase_<code>" from Qt's translations folder; when the load fails, the slot
            // stays null.
            if (translator->load(QLatin1String("qtbase_") + QLatin1String(kQtLanguageCodes[language]),
                                 folder))
                by_language_[language] = std::move(translator);
        }
    }

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        const unsigned language = tr_get_language();
        // An empty result makes Qt keep its own source text.
        if (language >= kLanguageCount || !by_language_[language]) return {};
        return by_language_[language]->translate(context, source, disambiguation, n);
    }

    // True only when no loaded translator holds any message, as when no file was found.
    bool isEmpty() const override {
        for (const auto& translator : by_language_)
            if (translator && !translator->isEmpty()) return false;
        return true;
    }

private:
    std::array<std::unique_ptr<QTranslator>, kLanguageCount> by_language_;
};

}  // namespace

void install_qt_translations(QCoreApplication& app) {
    // The QPointer turns null if the translator is deleted with its application, so a later
    // application gets a new one; while it lives, further calls do nothing.
    static QPointer<QTranslator> installed;
    if (installed) return;
    installed = new CurrentLanguageTranslator();
    installed->setParent(&app);  // goes with the application
    QCoreApplication::installTranslator(installed);
}
