#include "engine/core/stop_signals.h"

#include <signal.h>

#include <iterator>

#include "engine/core/engine_state.h"

namespace velmo::engine {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Indexed by signal number; written only while no handler of ours is installed for it.
struct sigaction g_previous[NSIG];
volatile sig_atomic_t g_installed[NSIG];
EngineFlags* g_flags = nullptr;

extern "C" void OnStopSignal(int signal) {
  // Lock-free atomic stores and sigaction are safe in a signal handler.
  g_flags->stopRequested.store(true);
  g_flags->shutdownPending.store(false);
  if (signal > 0 && signal < NSIG && g_installed[signal]) {
    sigaction(signal, &g_previous[signal], nullptr);
    g_installed[signal] = 0;
  }
}

}  // namespace

StopOnSignals::StopOnSignals() {
  g_flags = &Flags();
  for (int s : kSignals) {
    struct sigaction current {};
    if (g_installed[s] || sigaction(s, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // the user asked for this signal to be ignored
    g_previous[s] = current;
    struct sigaction ours {};
    ours.sa_handler = OnStopSignal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    g_installed[s] = 1;
    if (sigaction(s, &ours, nullptr) != 0) g_installed[s] = 0;
  }
}

StopOnSignals::~StopOnSignals() {
  for (int s : kSignals) {
    if (!g_installed[s]) continue;
    g_installed[s] = 0;
    sigaction(s, &g_previous[s], nullptr);
  }
}

}  // namespace velmo::engine
