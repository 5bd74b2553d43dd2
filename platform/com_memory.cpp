// Strings and memory handed between components: BSTR, task memory and VARIANT.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com.h"

namespace velmo::com {

namespace {

// A BSTR points just past this 32-bit prefix, which holds the string's length in bytes, not in
// units.
constexpr size_t kPrefix = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const WCHAR* text, uint32_t units) {
  // Limits units so that the prefix, the characters and the terminating unit together fit in 32
  // bits; larger lengths yield nullptr.
  if (units > (UINT32_MAX - kPrefix - sizeof(WCHAR)) / sizeof(WCHAR)) return nullptr;
  const size_t bytes = static_cast<size_t>(units) * sizeof(WCHAR);
  // The block holds the prefix, the characters and one zero unit: for "abc" that is 4 + 6 + 2 = 12
  // bytes, and the prefix holds 6.
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  auto* s = reinterpret_cast<BSTR>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(s, text, bytes);
  } else {
    // With no source text the characters are zero-filled, giving a string of the requested length.
    std::memset(s, 0, bytes);
  }
  s[units] = 0;
  return s;
}

BSTR SysAllocString(const WCHAR* text) {
  // A null pointer gives a null BSTR, whereas an empty view passed to the overload below gives a
  // zero-length one.
  if (text == nullptr) return nullptr;
  return SysAllocString(std::u16string_view(text));
}

BSTR SysAllocString(std::u16string_view text) {
  if (text.size() > UINT32_MAX) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

void SysFreeString(BSTR s) {
  if (s != nullptr) std::free(PrefixOf(s));
}

uint32_t SysStringLen(BSTR s) {
  if (s == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, PrefixOf(s), kPrefix);
  return bytes / sizeof(WCHAR);
}

// Zero bytes are rounded up to one, so that a successful allocation is never null.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* p) { std::free(p); }

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  v->vt = VT_EMPTY;
  v->ulVal = 0;
}

// Only the owned payloads, a BSTR or an interface reference, are freed. By-reference values point
// at the caller's storage and are left alone.
HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  if (dst == src) return S_OK;
  // The copy is finished before dst is cleared. So dst keeps its old value when the BSTR
  // allocation fails, and a reference dst already holds to the same object stays alive.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt == VT_DISPATCH && src->pdispVal) {
    src->pdispVal->AddRef();
  }
  VariantClear(dst);
  *dst = copy;
  return S_OK;
}

namespace {

constexpr int16_t kVariantTrue = -1;

// The value of a numeric or boolean VARIANT (through one level of reference).
bool NumberOf(const VARIANT& v, int64_t& out) {
  switch (v.vt) {
    case VT_EMPTY:
      out = 0;
      return true;
    case VT_I4:
    case VT_INT:
      out = v.lVal;
      return true;
    case VT_UI4:
    case VT_UINT:
      out = v.ulVal;
      return true;
    case VT_BOOL:
      // True is -1 here, the VARIANT_TRUE value, so a boolean converted to VT_I4 gives -1.
      out = v.boolVal != 0 ? -1 : 0;
      return true;
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_INT:
      if (v.plVal == nullptr) return false;
      out = *v.plVal;
      return true;
    case VT_BYREF | VT_UI4:
    case VT_BYREF | VT_UINT:
      if (v.pulVal == nullptr) return false;
      out = *v.pulVal;
      return true;
    default:
      return false;
  }
}

bool IsTextEqualFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// Decimal text (with optional sign and surrounding spaces) to a number.
HRESULT ParseNumber(std::u16string_view text, int64_t& out) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  // Only ASCII spaces were trimmed above. The sign is taken off here, so " -42 " reads as 42,
  // negated at the end.
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  int64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return DISP_E_TYPEMISMATCH;
    v = v * 10 + (c - u'0');
    // The magnitude is capped at 4294967295 while reading, so v cannot overflow. The caller checks
    // the wanted type's range, so "-4294967295" parses but fails as VT_I4.
    if (v > 0xFFFFFFFFll) return DISP_E_OVERFLOW;
  }
  out = negative ? -v : v;
  return S_OK;
}

HRESULT ToNumber(const VARIANT& src, int64_t& out) {
  if (NumberOf(src, out)) return S_OK;
  if (src.vt == VT_BSTR) {
    const std::u16string_view text(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
    // Boolean words are matched with ASCII-only case folding, so "TRUE" gives -1 and "False" gives
    // 0.
    if (IsTextEqualFolded(text, u"true")) {
      out = -1;
      return S_OK;
    }
    if (IsTextEqualFolded(text, u"false")) {
      out = 0;
      return S_OK;
    }
    return ParseNumber(text, out);
  }
  return DISP_E_TYPEMISMATCH;
}

std::u16string DecimalText(int64_t v) {
  // to_string emits only ASCII digits and '-', so widening each char gives the same text in
  // UTF-16.
  const std::string narrow = std::to_string(v);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t /*flags*/, uint16_t vt) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  // The result is built apart and dst is cleared only at the end, which makes in-place conversion
  // work. With src == dst holding the BSTR "7", the number is read before VariantClear frees that
  // string.
  VARIANT result;
  int64_t n = 0;
  switch (vt) {
    case VT_I4: {
      const HRESULT hr = ToNumber(*src, n);
      if (FAILED(hr)) return hr;
      if (n < INT32_MIN || n > INT32_MAX) return DISP_E_OVERFLOW;
      result.vt = VT_I4;
      result.lVal = static_cast<int32_t>(n);
      break;
    }
    case VT_UI4: {
      const HRESULT hr = ToNumber(*src, n);
      if (FAILED(hr)) return hr;
      // Negative values are refused rather than wrapped, e.g. "-1" gives DISP_E_OVERFLOW.
      if (n < 0 || n > UINT32_MAX) return DISP_E_OVERFLOW;
      result.vt = VT_UI4;
      result.ulVal = static_cast<uint32_t>(n);
      break;
    }
    case VT_BOOL: {
      const HRESULT hr = ToNumber(*src, n);
      if (FAILED(hr)) return hr;
      result.vt = VT_BOOL;
      result.boolVal = n != 0 ? kVariantTrue : 0;
      break;
    }
    case VT_BSTR: {
      std::u16string text;
      if (src->vt == VT_BSTR) {
        text.assign(src->bstrVal ? src->bstrVal : u"", SysStringLen(src->bstrVal));
      } else if (src->vt == VT_BOOL) {
        text = src->boolVal != 0 ? u"True" : u"False";
      } else if (NumberOf(*src, n)) {
        // VT_EMPTY becomes the empty string rather than "0".
        text = src->vt == VT_EMPTY ? std::u16string() : DecimalText(n);
      } else {
        return DISP_E_TYPEMISMATCH;
      }
      result.vt = VT_BSTR;
      result.bstrVal = SysAllocString(std::u16string_view(text));
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
      break;
    }
    default:
      // Other target types convert only to themselves, by a plain copy.
      if (vt != src->vt) return DISP_E_TYPEMISMATCH;
      return VariantCopy(dst, src);
  }
  VariantClear(dst);
  *dst = result;
  return S_OK;
}

}  // namespace velmo::com
