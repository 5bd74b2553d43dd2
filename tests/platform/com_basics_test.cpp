// GUIDs, strings, VARIANTs, error info, per-thread initialisation and class look-up failures.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com.h"
#include "platform/com_support.h"
#include "platform/locations.h"
#include "platform/registry.h"
#include "tests/platform/hive_test_support.h"

namespace velmo::com {
namespace {

// Each pair ties an interface identifier constant to its braced upper-case text. The loop checks
// both directions: formatting the constant gives exactly that text, and parsing the text gives
// back the same constant.
TEST(Guid, StandardInterfaceIdentifiers) {
  const std::pair<const IID*, const char*> cases[] = {
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {&IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
      {&IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {&IID_ICreateErrorInfo, "{22F03340-547D-101B-8E65-08002B2BD119}"},
      {&IID_ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
      {&IID_IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IEnumConnections, "{B196B287-BAB4-101A-B69C-00AA00341D07}"},
      {&IID_IEnumConnectionPoints, "{B196B285-BAB4-101A-B69C-00AA00341D07}"},
  };
  for (const auto& [iid, text] : cases) {
    EXPECT_EQ(GuidToString(*iid), text);
    GUID parsed{};
    // ASSERT stops this case if parsing fails, because comparing an unparsed GUID would only add a
    // second, misleading failure.
    ASSERT_TRUE(GuidFromString(text, parsed)) << text;
    EXPECT_EQ(parsed, *iid) << text;
  }
}

// Lower-case hex digits are accepted, but formatting always writes upper case, so the round trip
// normalises case. Data1 holds the first group as one number, and Data4[7] holds the last byte.
TEST(Guid, ParsingAcceptsEitherCaseAndRefusesEverythingElse) {
  GUID g{};
  ASSERT_TRUE(GuidFromString("{5e1a7c20-3b44-4d1e-9a6b-21c0f3d8e701}", g));
  EXPECT_EQ(GuidToString(g), "{5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E701}");
  EXPECT_EQ(g.Data1, 0x5E1A7C20u);
  EXPECT_EQ(g.Data4[7], 0x01);
  // The bad inputs are, in order: empty text, missing braces, one digit short, one digit too many,
  // the wrong separator, a non-hex digit, the wrong brackets, and a space in place of a digit.
  for (const char* bad : {"", "5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E701",
                          "{5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E70}", "{5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E7011}",
                          "{5E1A7C20_3B44-4D1E-9A6B-21C0F3D8E701}", "{5E1A7C2G-3B44-4D1E-9A6B-21C0F3D8E701}",
                          "(5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E701)", "{5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E7 1}"}) {
    // A failed parse must leave the output as it was, so it starts from a known non-null value
    // that any partial write would change.
    GUID untouched = IID_IDispatch;
    EXPECT_FALSE(GuidFromString(bad, untouched)) << bad;
    EXPECT_EQ(untouched, IID_IDispatch);
  }
}

TEST(Bstr, CarriesAByteLengthPrefixAndATerminator) {
  // Five UTF-16 units: an embedded zero, a non-ASCII letter and a surrogate pair that counts as
  // two units. The length is therefore 5 units, not 4 characters.
  const char16_t text[] = {u'a', 0, u'\u00FC', u'\xD83C', u'\xDFB5'};
  BSTR s = SysAllocStringLen(text, 5);
  ASSERT_NE(s, nullptr);
  uint32_t prefix = 0;
  // The four bytes just before the returned pointer hold the length in bytes rather than units: 5
  // units × 2 bytes = 10.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(s[1], 0);  // embedded zeros are kept
  EXPECT_EQ(s[5], 0);  // and a terminator follows
  SysFreeString(s);

  // A null source with a nonzero length still allocates three zeroed units plus the terminator.
  // ORing blank[0] through blank[3] checks all four in one comparison.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[0] | blank[1] | blank[2] | blank[3], 0);
  SysFreeString(blank);

  // A null source gives a null BSTR, and SysStringLen and SysFreeString both accept null, treating
  // it as an empty string.
  EXPECT_EQ(SysAllocString(static_cast<const WCHAR*>(nullptr)), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr);  // byte length beyond 32 bits

  // Bstr owns its string. str() gives the text back as a u16string, and get() exposes the raw
  // BSTR, 17 units long for this 17-character ProgID.
  Bstr owned(u"Velmo.Converter.1");
  EXPECT_EQ(owned.str(), u"Velmo.Converter.1");
  EXPECT_EQ(SysStringLen(owned.get()), 17u);

  // A zero-byte request must still return a non-null block that can be freed, and freeing null
  // must be harmless.
  void* memory = CoTaskMemAlloc(0);
  EXPECT_NE(memory, nullptr);
  CoTaskMemFree(memory);
  CoTaskMemFree(nullptr);
}

// Sets only the type tag and the union member it selects; the other bytes stay unset.
VARIANT MakeI4(int32_t v) {
  VARIANT x;
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// The returned VARIANT owns a newly allocated BSTR, so every caller must VariantClear it.
VARIANT MakeBstr(std::u16string_view text) {
  VARIANT x;
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(text);
  return x;
}

TEST(Variant, ChangesTypeAmongNumbersTextsAndBooleans) {
  // One row per conversion: a factory for the source, the target type, the expected HRESULT, and
  // the expected value, held in number or text depending on the target.
  struct Case {
    VARIANT (*make)();
    uint16_t to;
    HRESULT hr;
    int64_t number;          // for numeric and boolean results
    const char16_t* text;    // for text results
  };
  // Rows cover: a negative value to unsigned overflows; a nonzero integer (7) to VT_BOOL becomes
  // -1; text is trimmed of surrounding spaces; 4294967295 fits VT_UI4 but one more overflows;
  // trailing junk or empty text is a type mismatch; "TRUE" parses as a boolean; a true boolean
  // formats as "True"; 0x80000000 as unsigned exceeds the I4 range; and an empty VARIANT converts
  // to zero.
  const Case cases[] = {
      {[] { return MakeI4(-5); }, VT_BSTR, S_OK, 0, u"-5"},
      {[] { return MakeI4(-5); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return MakeI4(7); }, VT_BOOL, S_OK, -1, nullptr},
      {[] { return MakeBstr(u" 128 "); }, VT_UI4, S_OK, 128, nullptr},
      {[] { return MakeBstr(u"-12"); }, VT_I4, S_OK, -12, nullptr},
      {[] { return MakeBstr(u"4294967295"); }, VT_UI4, S_OK, 4294967295ll, nullptr},
      {[] { return MakeBstr(u"4294967296"); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return MakeBstr(u"12x"); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {[] { return MakeBstr(u""); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {[] { return MakeBstr(u"TRUE"); }, VT_BOOL, S_OK, -1, nullptr},
      {[] { return MakeBstr(u"text"); }, VT_BSTR, S_OK, 0, u"text"},
      {[] {
         VARIANT b;
         b.vt = VT_BOOL;
         b.boolVal = -1;
         return b;
       },
       VT_BSTR, S_OK, 0, u"True"},
      {[] {
         VARIANT u;
         u.vt = VT_UI4;
         u.ulVal = 0x80000000u;
         return u;
       },
       VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {[] { return VARIANT(); }, VT_I4, S_OK, 0, nullptr},
  };
  // The index is streamed into every message so a failure names its row.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    VARIANT src = c.make();
    VARIANT dst;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.hr) << "case " << i;
    if (c.hr == S_OK) {
      EXPECT_EQ(dst.vt, c.to) << "case " << i;
      // Text is compared using its stored length, so embedded zeros would count.
      if (c.to == VT_BSTR) {
        EXPECT_EQ(std::u16string(dst.bstrVal, SysStringLen(dst.bstrVal)), c.text) << "case " << i;
      } else if (c.to == VT_I4) {
        EXPECT_EQ(dst.lVal, c.number) << "case " << i;
      } else if (c.to == VT_UI4) {
        EXPECT_EQ(dst.ulVal, static_cast<uint32_t>(c.number)) << "case " << i;
      } else {
        // Only VT_BOOL rows reach this branch, and boolVal is compared with the row's number, -1
        // for true.
        EXPECT_EQ(dst.boolVal, c.number) << "case " << i;
      }
    }
    // Clearing both releases any text owned by the source or produced in dst.
    VariantClear(&src);
    VariantClear(&dst);
  }

  // In place: the source text is replaced by the number.
  VARIANT v = MakeBstr(u"42");
  // Passing the same VARIANT as source and destination must read the text before overwriting it,
  // leaving v as VT_I4 42.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);

  // By reference.
  int32_t referenced = 9;
  VARIANT r;
  // VT_BYREF makes the value be read through plVal, and the result is a plain VT_UI4 holding the
  // pointed-to 9.
  r.vt = VT_BYREF | VT_I4;
  r.plVal = &referenced;
  VARIANT out;
  ASSERT_EQ(VariantChangeType(&out, &r, 0, VT_UI4), S_OK);
  EXPECT_EQ(out.ulVal, 9u);

  // Copies own their text.
  VARIANT a = MakeBstr(u"copy me");
  VARIANT b;
  // VariantCopy gives b its own BSTR: the pointers differ, and b's text survives clearing a.
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  VariantClear(&a);
  EXPECT_EQ(std::u16string(b.bstrVal), u"copy me");
  VariantClear(&b);
  EXPECT_EQ(b.vt, VT_EMPTY);
}

// Calls one of IErrorInfo's BSTR getters through a member pointer and returns its text; s owns the
// returned BSTR.
std::u16string TextOf(HRESULT (IErrorInfo::*getter)(BSTR*), IErrorInfo* info) {
  Bstr s;
  EXPECT_EQ((info->*getter)(s.out()), S_OK);
  return s.str();
}

TEST(ErrorInfo, IsHandedOverOnceAndStaysOnItsThread) {
  // Starts from a non-null junk pointer to prove that an empty slot makes GetErrorInfo write null
  // and return S_FALSE.
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  // ReportError stores error info for the calling thread and returns the HRESULT it was given, so
  // a method can return the result directly.
  EXPECT_EQ(ReportError(u"Velmo.Converter.1", u"Wrong target type specified.", kHr(0x80040200)),
            kHr(0x80040200));

  // The error info lives in a per-thread slot, so a fresh thread finds it empty while the main
  // thread still has one pending.
  std::thread([] {
    IErrorInfo* other = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);  // another thread sees nothing
  }).join();

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ASSERT_TRUE(info);
  EXPECT_EQ(TextOf(&IErrorInfo::GetSource, info.get()), u"Velmo.Converter.1");
  EXPECT_EQ(TextOf(&IErrorInfo::GetDescription, info.get()), u"Wrong target type specified.");
  // ReportError was given no interface GUID, so GetGUID yields GUID_NULL. g starts as another
  // value so that the write can be seen.
  GUID g = IID_IDispatch;
  EXPECT_EQ(info->GetGUID(&g), S_OK);
  EXPECT_EQ(g, GUID_NULL);
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(info->QueryInterface(IID_ICreateErrorInfo, create.put_void()), S_OK);

  IErrorInfo* again = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // handing over cleared the slot

  // Only the latest report is kept for each thread.
  ReportError(u"s", u"first", E_FAIL);
  ReportError(u"s", u"second", E_FAIL);  // replaces (and releases) the first
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  EXPECT_EQ(TextOf(&IErrorInfo::GetDescription, info.get()), u"second");
  ReportError(u"s", u"cleared", E_FAIL);
  // SetErrorInfo with null empties the slot, so the pending "cleared" report is dropped without
  // being handed over.
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

// CoInitialize keeps a count per thread: the first call returns S_OK and later ones S_FALSE. Each
// CoUninitialize takes one off the count, and creation works only while the count is above zero.
TEST(Runtime, InitialisationIsCountedPerThread) {
  std::thread([] {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    // REGDB_E_CLASSNOTREG rather than CO_E_NOTINITIALIZED shows the initialisation check was
    // passed, since no class is registered under IID_IUnknown.
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);  // still initialised once
    std::thread([] {
      void* q = nullptr;
      EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &q),
                CO_E_NOTINITIALIZED);  // a thread of its own is not
    }).join();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
    CoUninitialize();  // one too many does no harm
    // S_OK rather than S_FALSE shows the extra CoUninitialize left the count at zero.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
}

// The fixture supplies folder_, user_ and classes_, which are used below as file paths and as the
// classes hive file.
class ClassLookupTest : public testing::HiveTest {};

// A fixed CLSID used for every class key in these tests; its braced text is the one written in the
// ProgID data below.
constexpr CLSID kClsid{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

TEST_F(ClassLookupTest, ServerPathsThatCannotServeAreReportedByKind) {
  ComApartment apartment;
  const std::string key = "CLSID\\" + GuidToString(kClsid) + "\\InprocServer32";
  // The platform library is a real shared object without DllGetClassObject. It is located through
  // the address of CoInitialize.
  const std::string platformLibrary =
      platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&CoInitialize));
  ASSERT_FALSE(platformLibrary.empty());
  struct Case {
    const char* label;
    std::optional<std::string> path;  // nullopt: no InprocServer32 key at all
    HRESULT hr;
  };
  // Only an absolute path gets past the registry stage: an absent key, an empty path or a relative
  // path read as not registered. After that, a missing file or a non-library fails to load, and a
  // library without the entry point is an error in the DLL.
  const Case cases[] = {
      {"no class", std::nullopt, REGDB_E_CLASSNOTREG},
      {"empty path", std::string(), REGDB_E_CLASSNOTREG},
      {"relative path", std::string("libvlmplatform.so"), REGDB_E_CLASSNOTREG},
      {"missing file", folder_ + "/missing.so", CO_E_SERVERLOADFAILED},
      {"not a library", user_, CO_E_SERVERLOADFAILED},
      {"no DllGetClassObject", platformLibrary, CO_E_ERRORINDLL},
  };
  // user_ becomes a plain text file, so the "not a library" row points at an existing file that is
  // not a library.
  testing::WriteAll(user_, "not a shared object");
  for (const Case& c : cases) {
    // Deleting all of CLSID first makes every row start with no class key, so an earlier row's
    // path cannot carry over.
    reg::Key::Delete(reg::Hive::ClassesRoot, "CLSID");
    if (c.path) {
      auto k = reg::Key::Create(reg::Hive::ClassesRoot, key);
      ASSERT_TRUE(k);
      ASSERT_TRUE(k->WriteText("", *c.path));
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), c.hr)
        << c.label;
    EXPECT_EQ(p, nullptr) << c.label;
  }
  void* p = nullptr;
  // A null output pointer gives E_POINTER, even though the last row left a registered path that
  // would otherwise give CO_E_ERRORINDLL.
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  // Only an in-process server is registered, so asking for a local server context finds no class.
  EXPECT_EQ(CoGetClassObject(kClsid, 0x4 /* local server */, nullptr, IID_IClassFactory, &p),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ClassLookupTest, ProgIdsResolveThroughClsidOrCurVer) {
  // Hive text: Maker.Thing.2 names the CLSID directly, Maker.Thing reaches it through CurVer,
  // Loop.A and Loop.B point at each other, Bad.Clsid holds unparsable text, and the class key
  // names its ProgID.
  testing::WriteAll(classes_,
                    "[Maker.Thing.2]\n[Maker.Thing.2\\CLSID]\n@=\"{11111111-2222-3333-4444-555555555555}\"\n"
                    "[Maker.Thing]\n[Maker.Thing\\CurVer]\n@=\"Maker.Thing.2\"\n"
                    "[Loop.A\\CurVer]\n@=\"Loop.B\"\n[Loop.B\\CurVer]\n@=\"Loop.A\"\n"
                    "[Bad.Clsid\\CLSID]\n@=\"not a guid\"\n"
                    "[CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID]\n@=\"Maker.Thing.2\"\n");
  struct Case {
    const char16_t* progId;
    HRESULT hr;
  };
  // Look-up ignores case and accepts braced CLSID text as it is. A CurVer cycle must end in an
  // error rather than loop forever, and a subkey path is not a ProgID.
  for (const Case& c : {Case{u"Maker.Thing.2", S_OK}, Case{u"maker.thing", S_OK},
                        Case{u"{11111111-2222-3333-4444-555555555555}", S_OK},
                        Case{u"Loop.A", CO_E_CLASSSTRING}, Case{u"Bad.Clsid", CO_E_CLASSSTRING},
                        Case{u"Unknown", CO_E_CLASSSTRING}, Case{u"", CO_E_CLASSSTRING},
                        Case{u"Maker.Thing.2\\CLSID", CO_E_CLASSSTRING}}) {
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(clsid, kClsid);
    }
  }
  // The ProgID comes back in CoTaskMemAlloc memory, which the caller frees. On failure the output
  // pointer is set to null.
  WCHAR* progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kClsid, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Maker.Thing.2");
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(IID_IUnknown, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
}

TEST_F(ClassLookupTest, RegistrationHelperWritesAndRemovesTheStandardKeys) {
  ClassRegistration r;
  r.clsid = kClsid;
  r.description = "Maker thing";
  r.progId = "Maker.Thing.1";
  r.versionIndependentProgId = "Maker.Thing";
  r.libraryPath = "/opt/maker/libthing.so";
  r.typeLib = IID_IDispatch;
  // The existing text, including a comment line and an empty CLSID key, must survive registering
  // and unregistering byte for byte.
  testing::WriteAll(classes_, "; classes of this machine\n[CLSID]\n[Other.Class]\n@=\"kept\"\n");
  ASSERT_EQ(RegisterInprocClass(r), S_OK);
  ASSERT_EQ(RegisterInprocClass(r), S_OK);  // twice is the same as once

  const std::string classKey = "CLSID\\" + GuidToString(kClsid);
  using reg::Hive;
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, "Maker.Thing.1", ""), "Maker thing");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, "Maker.Thing.1\\CLSID", ""), GuidToString(kClsid));
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, "Maker.Thing", ""), "Maker thing");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, "Maker.Thing\\CLSID", ""), GuidToString(kClsid));
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, "Maker.Thing\\CurVer", ""), "Maker.Thing.1");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey, ""), "Maker thing");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey + "\\ProgID", ""), "Maker.Thing.1");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey + "\\VersionIndependentProgID", ""), "Maker.Thing");
  // Programmable is a marker key, so only its existence is checked.
  EXPECT_TRUE(reg::Key::Open(Hive::ClassesRoot, classKey + "\\Programmable"));
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey + "\\InprocServer32", ""), "/opt/maker/libthing.so");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(reg::ReadText(Hive::ClassesRoot, classKey + "\\TypeLib", ""), GuidToString(IID_IDispatch));

  // Unregistering removes both ProgID keys and the class key but keeps the shared CLSID parent.
  // Removing something already absent still succeeds.
  ASSERT_EQ(UnregisterInprocClass(r), S_OK);
  EXPECT_FALSE(reg::Key::Open(Hive::ClassesRoot, "Maker.Thing.1"));
  EXPECT_FALSE(reg::Key::Open(Hive::ClassesRoot, "Maker.Thing"));
  EXPECT_FALSE(reg::Key::Open(Hive::ClassesRoot, classKey));
  EXPECT_TRUE(reg::Key::Open(Hive::ClassesRoot, "CLSID"));
  EXPECT_EQ(testing::ReadAll(classes_), "; classes of this machine\n[CLSID]\n[Other.Class]\n@=\"kept\"\n");
  EXPECT_EQ(UnregisterInprocClass(r), S_OK);

  // A relative library path and a multi-line description are both refused with E_INVALIDARG.
  ClassRegistration relative = r;
  relative.libraryPath = "libthing.so";
  EXPECT_EQ(RegisterInprocClass(relative), E_INVALIDARG);
  ClassRegistration lineBreak = r;
  lineBreak.description = "two\nlines";
  EXPECT_EQ(RegisterInprocClass(lineBreak), E_INVALIDARG);
  // The hive path now runs through user_, which is a plain file, so the hive cannot be written and
  // registration reports SELFREG_E_CLASS.
  setenv("VELMO_CLASSES_HIVE", (user_ + "/not-a-folder/classes.reg").c_str(), 1);
  testing::WriteAll(user_, "x");
  EXPECT_EQ(RegisterInprocClass(r), SELFREG_E_CLASS);
}

}  // namespace
}  // namespace velmo::com
