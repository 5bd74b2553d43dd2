// The module of the Ogg Vorbis component library: its count of live objects and server locks.
#pragma once

#include "platform/com_object.h"

namespace velmo::ogg {

com::ModuleCount& Module();

}  // namespace velmo::ogg
