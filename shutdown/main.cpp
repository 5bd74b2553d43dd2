// VelmoShutdown: counts down from 15 and turns the computer off unless the user cancels.
#include <QApplication>
#include <cstdlib>

#include "shutdown/shutdown_program.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // VELMO_SHUTDOWN_TICK_MS shortens the count for tests; a user never sets it.
  int tickMs = velmo::shutdown::kTickMilliseconds;
  if (const char* tick = std::getenv("VELMO_SHUTDOWN_TICK_MS")) {
    const int value = std::atoi(tick);
    if (value > 0) tickMs = value;
  }
  return velmo::shutdown::RunShutdownProgram(tickMs);
}
