/*
 * One module-wide count of live objects and server locks, made on first call.
 */
#include "wma/wma_module.h"

namespace velmo::wma {

com::ModuleCount& Module() {
  static com::ModuleCount count;
  return count;
}

}  // namespace velmo::wma
