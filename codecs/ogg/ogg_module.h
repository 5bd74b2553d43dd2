// The module of the Ogg Vorbis component library: its count of live objects and server locks,
// and the two object makers its class factories call.
#pragma once

#include "platform/com.h"
#include "platform/com_support.h"

namespace velmo::ogg {

com::ModuleCount& Module();

com::HRESULT CreateOggReader(com::IUnknown* outer, com::REFIID riid, void** ppv);
com::HRESULT CreateOggWriter(com::IUnknown* outer, com::REFIID riid, void** ppv);

}  // namespace velmo::ogg
