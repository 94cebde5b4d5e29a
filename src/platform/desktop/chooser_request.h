// SPDX-License-Identifier: MIT
// One request of the OpenURI portal (desktop_apps.cpp): the chooser runs
// while the user picks, and its answer comes as the request's Response
// signal. A chooser that could not be shown (no application chooser on this
// desktop) leaves the default application. It deletes itself once answered.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace karumia::platform {

class ChooserRequest : public QObject {
    Q_OBJECT
public:
    ChooserRequest(QDBusConnection bus, QUrl url);
    // The request's answer is awaited on handle (a path of the portal's).
    void listen(const QString& handle);

public slots:
    void answered(uint response, const QVariantMap& results);

private:
    QDBusConnection m_bus;
    QUrl m_url;
    QStringList m_listening;
};

// The url opened by the desktop's own choice of program; what: for the log.
void openDefault(const QUrl& url, const char* what);

} // namespace karumia::platform
