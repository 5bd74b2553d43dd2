/*
 * Asks systemd-logind over D-Bus to power off. RequestPowerOff opens a named private connection,
 * asks CanPowerOff, and sends PowerOff only for "yes" or "challenge". Each failure becomes a
 * PowerOffResult, with logind's answer or the D-Bus error as its detail.
 */
#include "shutdown/power_off.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

#include "platform/process.h"

namespace velmo::shutdown {
namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr char kConnectionName[] = "velmo-shutdown-system-bus";
// PowerOff with interactive authorisation may wait for the user; CanPowerOff answers at once.
constexpr int kQueryTimeoutMs = 10000;
constexpr int kPowerOffTimeoutMs = 120000;

// A private connection to the system bus (or to DBUS_SYSTEM_BUS_ADDRESS), closed on leaving.
class SystemBus {
 public:
  // An empty address selects the standard system bus. Because the connection name is fixed, the
  // destructor disconnects by that name.
  explicit SystemBus(const QString& address)
      : connection_(address.isEmpty()
                        ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, kConnectionName)
                        : QDBusConnection::connectToBus(address, kConnectionName)) {}
  ~SystemBus() { QDBusConnection::disconnectFromBus(kConnectionName); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  QDBusConnection& connection() { return connection_; }

 private:
  QDBusConnection connection_;
};

QDBusMessage Call(QDBusConnection& bus, const char* method, const QVariantList& args, int timeoutMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(args);
  // Blocks until a reply or an error arrives, or until timeoutMs runs out.
  return bus.call(call, QDBus::Block, timeoutMs);
}

}  // namespace

PowerOffOutcome RequestPowerOff() {
  const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  // Recording applies only without DBUS_SYSTEM_BUS_ADDRESS, so a run that names a private bus
  // still makes the real D-Bus calls.
  if (address.isEmpty() && platform::RecordInsteadOfPerforming("VELMO_POWEROFF_LOG", "PowerOff")) {
    return {PowerOffResult::Recorded, QStringLiteral("recorded")};
  }

  SystemBus bus(address);
  if (!bus.connection().isConnected()) {
    return {PowerOffResult::NoBus, bus.connection().lastError().message()};
  }

  const QDBusMessage can = Call(bus.connection(), "CanPowerOff", {}, kQueryTimeoutMs);
  // An error reply or a timeout gives Failed with its message, and so does a reply without exactly
  // one argument.
  if (can.type() != QDBusMessage::ReplyMessage || can.arguments().size() != 1) {
    return {PowerOffResult::Failed, can.errorMessage()};
  }
  const QString answer = can.arguments().first().toString();
  if (answer != QLatin1String("yes") && answer != QLatin1String("challenge")) {
    return {PowerOffResult::NotAllowed, answer};
  }

  // The single true argument is PowerOff's interactive flag, which lets a "challenge" become an
  // authorisation prompt; this is why the timeout is long.
  const QDBusMessage off = Call(bus.connection(), "PowerOff", {QVariant(true)}, kPowerOffTimeoutMs);
  if (off.type() != QDBusMessage::ReplyMessage) return {PowerOffResult::Failed, off.errorMessage()};
  return {PowerOffResult::Requested, answer};
}

}  // namespace velmo::shutdown
