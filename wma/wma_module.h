// The module of the WMA support library: its count of live objects and server locks.
#pragma once

#include "platform/com_object.h"

namespace velmo::wma {

com::ModuleCount& Module();

}  // namespace velmo::wma
