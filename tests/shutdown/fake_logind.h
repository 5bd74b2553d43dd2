// A private D-Bus bus with python3-dbusmock's logind template on it, for tests of the power-off:
// DBUS_SYSTEM_BUS_ADDRESS is pointed at it while the object lives, and the method calls the fake
// received are read back from its log. The real system bus and the real logind are never used.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace velmo::test {

class FakeLogind {
 public:
  // `canPowerOff`: what CanPowerOff answers ("yes", "no", "challenge", ...).
  explicit FakeLogind(const QString& canPowerOff = QStringLiteral("yes"));
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Empty when ready; otherwise why the fake could not be started.
  const QString& error() const { return error_; }
  const QString& address() const { return address_; }
  // How many times the named method was called.
  int Calls(const QString& method) const;

  // True when the test runs in the isolated environment (run-isolated.sh), the only place where
  // the system bus address may be replaced.
  static bool Isolated();

 private:
  bool WaitForName();

  QString folder_;
  QString address_;
  QString log_;
  QString error_;
  QByteArray savedAddress_;
  bool hadAddress_ = false;
  bool replaced_ = false;
  QProcess bus_;
  QProcess mock_;
};

}  // namespace velmo::test
