// The status callback through which the WMA writer's file sink reports errors that happen
// while data is being written (a full disk), and the registration the sink offers for it.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace velmo::wma {

inline constexpr com::IID IID_IWMStatusCallback{
    0x6D7CDC70, 0x9888, 0x11D3, {0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF}};

enum WMT_STATUS : int32_t {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_STARTED = 4,
  WMT_STOPPED = 5,
  WMT_CLOSED = 6,
};

enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

struct IWMStatusCallback : com::IUnknown {
  virtual com::HRESULT OnStatus(WMT_STATUS status, com::HRESULT hr, WMT_ATTR_DATATYPE type, uint8_t* value,
                                void* context) = 0;

 protected:
  ~IWMStatusCallback() = default;
};

// Where a sink's status callbacks are registered (IWMRegisterCallback).
class StatusRegistration {
 public:
  virtual ~StatusRegistration() = default;
  // The callback is called on the sink's errors until Unadvise. The registration does not
  // hold a reference: the callback's owner unadvises it before it goes.
  virtual com::HRESULT Advise(IWMStatusCallback* callback, void* context) = 0;
  virtual com::HRESULT Unadvise(IWMStatusCallback* callback, void* context) = 0;
};

}  // namespace velmo::wma
