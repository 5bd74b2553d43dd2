// The converter component's identity and its dual interface, as its clients (the process
// manager, the terminal front end, scripts through IDispatch) see it.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace velmo {

// {5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E701}
inline constexpr com::CLSID CLSID_VelmoConverter{
    0x5E1A7C20, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
// Type library VLMCONVLib
inline constexpr com::GUID LIBID_VLMCONVLib{
    0x5E1A7C21, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID IID_IVelmoConverter{
    0x5E1A7C22, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID DIID__IVelmoConverterEvents{
    0x5E1A7C23, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};

inline constexpr char16_t kConverterProgId[] = u"Velmo.Converter";
inline constexpr char16_t kConverterProgIdVersioned[] = u"Velmo.Converter.1";
inline constexpr char kConverterDescription[] = "Velmora audio converter";

// Refusals: 0x80040000 plus the number of the message.
inline constexpr com::HRESULT kErrWrongTargetType = com::kHr(0x80040200);     // 512
// Each refusal is one above the one before it, so the message numbers run from 512 to 519 without
// gaps.
inline constexpr com::HRESULT kErrTargetAlreadySet = com::kHr(0x80040201);    // 513
inline constexpr com::HRESULT kErrTargetNotSet = com::kHr(0x80040202);        // 514
inline constexpr com::HRESULT kErrWrongQuality = com::kHr(0x80040203);        // 515
inline constexpr com::HRESULT kErrBitrateNeedsCustom = com::kHr(0x80040204);  // 516
inline constexpr com::HRESULT kErrBitrateInvalid = com::kHr(0x80040205);      // 517
inline constexpr com::HRESULT kErrBitrateNotSet = com::kHr(0x80040206);       // 518
inline constexpr com::HRESULT kErrFileNotFound = com::kHr(0x80040207);        // 519

// Dispids of the dual interface.
enum ConverterDispid : com::DISPID {
  // Dispids start at 1 and follow the method order below, Init through Shutdown; each property
  // takes one, so Visible's getter and setter share 10.
  kDispInit = 1,
  kDispQuerySettings = 2,
  kDispForceSettings = 3,
  kDispSetBitrate = 4,
  kDispAddSourceFile = 5,
  kDispConvert = 6,
  kDispShutdown = 7,
  kDispTargetType = 8,
  kDispQuality = 9,
  kDispVisible = 10,
};

// Methods follow IDispatch's seven in this order.
struct IVelmoConverter : com::IDispatch {
  // The slots continue the vtable after IDispatch's, so this declaration order is the binary
  // layout clients call through; reordering or inserting here would break every compiled client.
  virtual com::HRESULT Init(uint32_t dwTargetType) = 0;
  virtual com::HRESULT QuerySettings() = 0;
  virtual com::HRESULT ForceSettings(uint32_t dwQuality) = 0;
  virtual com::HRESULT SetBitrate(uint32_t dwBitrate) = 0;
  virtual com::HRESULT AddSourceFile(com::BSTR bstrInputFilename) = 0;
  virtual com::HRESULT Convert() = 0;
  virtual com::HRESULT Shutdown() = 0;
  // TargetType and Quality have only a getter, so they are read-only; Visible alone has both get_
  // and put_.
  virtual com::HRESULT get_TargetType(uint32_t* pVal) = 0;
  virtual com::HRESULT get_Quality(uint32_t* pVal) = 0;
  virtual com::HRESULT get_Visible(int32_t* pVal) = 0;
  virtual com::HRESULT put_Visible(int32_t newVal) = 0;

 protected:
  // With this protected, non-virtual destructor, a client cannot delete the object through the
  // interface, so its lifetime goes through IUnknown's reference counting.
  ~IVelmoConverter() = default;
};

}  // namespace velmo
