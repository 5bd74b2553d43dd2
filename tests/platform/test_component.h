// A tiny in-process component used to prove the component model end to end: a calculator
// with one error-reporting method and an event interface behind a connection point.
#pragma once

#include "platform/com.h"

namespace velmo::testcomponent {

using com::HRESULT;

inline constexpr com::CLSID kClsid{0x7A3C0D10, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
inline constexpr com::IID kIidCalc{0x7A3C0D11, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
inline constexpr com::IID kIidEvents{0x7A3C0D12, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
inline constexpr com::GUID kLibid{0x7A3C0D13, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
inline constexpr char kProgId[] = "Velmo.TestCalc.1";
inline constexpr char kIndependentProgId[] = "Velmo.TestCalc";
inline constexpr char kDescription[] = "Velmora test calculator";
inline constexpr char16_t kDivideByZeroText[] = u"Division by zero.";
inline constexpr HRESULT kDivideByZero = com::kHr(0x80040207);

struct ICalc : com::IUnknown {
  virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
  // Fails with kDivideByZero and error info when b is 0.
  virtual HRESULT Divide(int32_t a, int32_t b, int32_t* quotient) = 0;
  // Calls OnValue(value) on every connected sink.
  virtual HRESULT Notify(int32_t value) = 0;

 protected:
  ~ICalc() = default;
};

struct ICalcEvents : com::IUnknown {
  virtual HRESULT OnValue(int32_t value) = 0;

 protected:
  ~ICalcEvents() = default;
};

}  // namespace velmo::testcomponent
