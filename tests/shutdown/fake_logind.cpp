/*
 * Starts a private dbus-daemon on a socket in a per-object folder under VELMO_TEST_TMP, then
 * python3-dbusmock's logind template with that daemon as its system bus, and only once the mock's
 * name is seen on it points this process's DBUS_SYSTEM_BUS_ADDRESS there. The constructor stops at
 * the first failing step and leaves the reason in error_. replaced_ is set only after the
 * environment swap, so the destructor restores the variable only then, but it always stops
 * whichever processes still run. Calls reads the mock's call log back.
 */
#include "fake_logind.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdlib>

namespace velmo::test {
namespace {
// Numbers the objects made in this process, so each gets its own folder: fake-logind-0, then
// fake-logind-1, and so on.
std::atomic<int> g_instances{0};
constexpr char kPython[] = "/usr/bin/python3";  // the Debian interpreter that has dbusmock
}  // namespace

bool FakeLogind::Isolated() {
  const char* tmp = std::getenv("VELMO_TEST_TMP");
  const char* log = std::getenv("VELMO_POWEROFF_LOG");
  // Both variables must be set and non-empty; an empty VELMO_TEST_TMP would put the folder and
  // socket in an unintended place.
  return tmp && *tmp && log && *log;
}

FakeLogind::FakeLogind(const QString& canPowerOff) {
  if (!Isolated()) {
    error_ = QStringLiteral("not in the isolated test environment");
    return;
  }
  const int n = g_instances++;
  folder_ = QDir(QString::fromLocal8Bit(std::getenv("VELMO_TEST_TMP")))
                .filePath(QStringLiteral("fake-logind-%1").arg(n));
  QDir().mkpath(folder_);
  log_ = QDir(folder_).filePath(QStringLiteral("calls.log"));

  const QString socket = QDir(folder_).filePath(QStringLiteral("bus"));
  bus_.setProgram(QStringLiteral("dbus-daemon"));
  bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:path=") + socket});
  bus_.start();
  // With --print-address=1 the daemon writes its address on standard output once it listens, so
  // waiting for readable output also waits for the bus to be usable.
  if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(10000)) {
    error_ = QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
    return;
  }
  address_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
  // Refuse anything but the private socket just made in the test's own folder.
  if (!address_.startsWith(QStringLiteral("unix:path=") + socket)) {
    error_ = QStringLiteral("unexpected bus address ") + address_;
    // Cleared so address() gives nothing for a bus that is not used.
    address_.clear();
    return;
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The mock runs with --system, so it joins whatever this variable names: the private bus, not
  // the real system bus.
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
  mock_.setProcessEnvironment(env);
  mock_.setProgram(QString::fromLatin1(kPython));
  mock_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                      QStringLiteral("--template"), QStringLiteral("logind"),
                      QStringLiteral("-l"), log_, QStringLiteral("-p"),
                      QStringLiteral("{\"CanPowerOff\": \"%1\"}").arg(canPowerOff)});
  mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  mock_.start();
  // On a failure here replaced_ stays false, so the destructor leaves the environment alone but
  // still stops the daemon and the mock.
  if (!mock_.waitForStarted(5000) || !WaitForName()) {
    error_ = QStringLiteral("the fake logind did not appear on the private bus");
    return;
  }

  // Kept separately from the saved bytes, so that a variable that was unset is unset again rather
  // than restored as empty.
  hadAddress_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
  savedAddress_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toLocal8Bit());
  replaced_ = true;
}

bool FakeLogind::WaitForName() {
  // The folder makes the connection name unique per object, since Qt keeps named connections
  // process-wide.
  const QString name = QStringLiteral("velmo-test-watch-%1").arg(folder_);
  bool found = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms for at most 15 s, and gives up early if the mock has already exited.
    while (bus.isConnected() && clock.elapsed() < 15000) {
      if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value()) {
        found = true;
        break;
      }
      if (mock_.state() == QProcess::NotRunning) break;
      QThread::msleep(50);
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return found;
}

int FakeLogind::Calls(const QString& method) const {
  QFile file(log_);
  // No log file yet means no call was recorded: 0.
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int count = 0;
  // Each line: "<time> <method> <arguments...>".
  while (!file.atEnd()) {
    const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
    // For a line "<t> PowerOff True", fields[1] is "PowerOff" and counts one call; shorter lines
    // are skipped.
    if (fields.size() >= 2 && QString::fromLatin1(fields[1]) == method) ++count;
  }
  return count;
}

FakeLogind::~FakeLogind() {
  if (replaced_) {
    if (hadAddress_) qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_);
    else qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  // Stops the mock before its bus: terminate, wait up to 3 s, then kill and wait up to 3 s more.
  for (QProcess* p : {&mock_, &bus_}) {
    if (p->state() != QProcess::NotRunning) {
      p->terminate();
      if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }
}

}  // namespace velmo::test
