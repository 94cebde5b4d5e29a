// SPDX-License-Identifier: MIT
#include "platform/desktop/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/logging.h"

namespace karumia::platform {

bool installQtTranslations(const QString& folder)
{
    const QString from
        = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Owned by the application, which keeps it for the whole run.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase holds the dialogs' and the standard buttons' texts.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
            QStringLiteral("_"), from)) {
        qCDebug(lcPlatform) << "no Japanese Qt catalogue (qtbase_ja.qm) in" << from;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace karumia::platform
