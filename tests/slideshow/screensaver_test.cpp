// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include "platform/desktop/screensaver.h"

namespace kp = karumia::platform;

namespace {

// A stand-in for the desktop's screensaver service, answering from its own thread.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Written by the slots on the service thread and read by the test thread, hence atomic.
    std::atomic<int> inhibits = 0;
    std::atomic<std::uint32_t> released = 0;
    // Not atomic itself: it is written before inhibits is raised, and the test reads it after
    // seeing the raised count.
    QString lastReason;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        Q_UNUSED(application);
        lastReason = reason;
        ++inhibits;
        // Differs from the initial 0 of released, so seeing it there proves that this very cookie
        // came back.
        return 4711;
    }
    void UnInhibit(uint cookie) { released = cookie; }
};

// A private session bus for one test process.
class PrivateBus : public testing::Test {
protected:
    void SetUp() override
    {
        // Without forking, the daemon stays this QProcess's own child, so kill() in TearDown
        // reaches it. It prints its address on standard output, where readLine picks it up.
        m_daemon.start(
            QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            GTEST_SKIP() << "no dbus-daemon";
        const QByteArray address = m_daemon.readLine().trimmed();
        // Set before a test builds its inhibit, so that a session bus opened from then on is the
        // private one and not the desktop's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(address), "service"));
        ASSERT_TRUE(m_serviceBus->isConnected());
    }
    // Also runs after a skipped SetUp, when there is no service connection and the thread never
    // started; quit and wait then return at once. The thread must stop before m_fake and m_thread
    // are destroyed.
    void TearDown() override
    {
        if (m_serviceBus)
            QDBusConnection::disconnectFromBus("service");
        m_thread.quit();
        m_thread.wait();
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    void offerService()
    {
        // Moved before it is registered, so calls are answered on m_thread even while the test
        // thread is busy in the inhibit's constructor. The name is claimed last: once it is
        // visible, the object is already there to answer.
        m_fake.moveToThread(&m_thread);
        m_thread.start();
        ASSERT_TRUE(m_serviceBus->registerObject(
            "/org/freedesktop/ScreenSaver", &m_fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_serviceBus->registerService("org.freedesktop.ScreenSaver"));
    }

    QProcess m_daemon;
    QThread m_thread;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    FakeScreenSaver m_fake;
};

TEST_F(PrivateBus, InhibitsOverDBusAndReleasesItsCookie)
{
    offerService();
    {
        kp::ScreenSaverInhibit inhibit(QStringLiteral("スライドショー"));
        EXPECT_EQ(inhibit.kind(), kp::ScreenSaverInhibit::Kind::DBus);
        EXPECT_EQ(m_fake.inhibits, 1);
        EXPECT_EQ(m_fake.lastReason, QStringLiteral("スライドショー"));
    }
    // Leaving the scope above releases the inhibit, but the call may reach the service thread
    // later, so the test polls for up to five seconds.
    const QDeadlineTimer deadline(5000);
    while (m_fake.released != 4711 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_fake.released, 4711u);
}

// The bus runs but offerService is not called, so nobody owns the service name.
TEST_F(PrivateBus, WithoutTheServiceFallsBackToX11OrNothing)
{
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    {
        kp::ScreenSaverInhibit inhibit(QStringLiteral("show"));
        // A display of ours (Xvfb) has the screen saver extension.
        EXPECT_EQ(inhibit.kind(),
            hasDisplay ? kp::ScreenSaverInhibit::Kind::X11 : kp::ScreenSaverInhibit::Kind::None);
        inhibit.release();
        EXPECT_EQ(inhibit.kind(), kp::ScreenSaverInhibit::Kind::None);
    }
    // With neither service nor display left, the result must be None wherever the test runs.
    qunsetenv("DISPLAY");
    kp::ScreenSaverInhibit none(QStringLiteral("show"));
    EXPECT_EQ(none.kind(), kp::ScreenSaverInhibit::Kind::None);
}

} // namespace

#include "screensaver_test.moc"
