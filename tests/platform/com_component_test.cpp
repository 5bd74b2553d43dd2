// The component model end to end: a real component library is registered into this test's
// classes hive by the real velmo-regsvr program, created by ProgID, called, asked for error
// info and connection points, and unregistered again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/com_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/platform/hive_test_support.h"
#include "tests/platform/test_component.h"

namespace velmo::com {
namespace {

namespace tc = velmo::testcomponent;

std::string RegsvrPath() {
  const char* bin = std::getenv("VELMO_BIN_DIR");
  return std::string(bin ? bin : VELMO_BINARY_DIR "/bin") + "/velmo-regsvr";
}

int RunRegsvr(const std::vector<std::string>& args) {
  return platform::SpawnAndWait(RegsvrPath(), args);
}

// A sink that counts the events it receives and its own references.
class Sink final : public tc::ICalcEvents {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == tc::kIidEvents) {
      *ppv = static_cast<tc::ICalcEvents*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnValue(int32_t value) override {
    received.push_back(value);
    return S_OK;
  }

  ULONG refs = 1;  // the test's own reference; the object lives on the stack
  std::vector<int32_t> received;
};

class ComponentTest : public testing::HiveTest {
 protected:
  void SetUp() override {
    HiveTest::SetUp();
    ASSERT_EQ(RunRegsvr({"-s", VELMO_TEST_COMPONENT}), 0);
  }
  ComApartment apartment_;
};

TEST_F(ComponentTest, RegistrationWritesTheClassKeys) {
  const std::string classKey = "CLSID\\" + GuidToString(tc::kClsid);
  EXPECT_EQ(reg::ReadText(reg::Hive::ClassesRoot, classKey + "\\InprocServer32", "", 4096),
            std::string(VELMO_TEST_COMPONENT));
  EXPECT_EQ(reg::ReadText(reg::Hive::ClassesRoot, "Velmo.TestCalc\\CurVer", ""), "Velmo.TestCalc.1");
  EXPECT_EQ(reg::ReadText(reg::Hive::ClassesRoot, "TypeLib\\" + GuidToString(tc::kLibid) + "\\1.0", ""),
            "VelmoTestCalcLib");
  // The hive stays readable text.
  EXPECT_NE(testing::ReadAll(classes_).find("\"ThreadingModel\"=\"Apartment\""), std::string::npos);
}

TEST_F(ComponentTest, CreatedByProgIdCalledAndUnregistered) {
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"Velmo.TestCalc", &clsid), S_OK);  // through CurVer
  EXPECT_EQ(clsid, tc::kClsid);
  WCHAR* progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Velmo.TestCalc.1");
  CoTaskMemFree(progId);

  {
    ComPtr<tc::ICalc> calc;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tc::kIidCalc, calc.put_void()), S_OK);
    int32_t sum = 0;
    EXPECT_EQ(calc->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    // A refusal carries its text as error info, and the object says it supports error info.
    int32_t quotient = 0;
    EXPECT_EQ(calc->Divide(1, 0, &quotient), tc::kDivideByZero);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(calc->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(tc::kIidCalc), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr source, description;
    info->GetSource(source.out());
    info->GetDescription(description.out());
    EXPECT_EQ(source.str(), u"Velmo.TestCalc.1");
    EXPECT_EQ(description.str(), tc::kDivideByZeroText);

    ComPtr<IDispatch> notThere;
    EXPECT_EQ(calc->QueryInterface(IID_IDispatch, notThere.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(notThere);

    // Aggregation is refused by the class factory.
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, calc.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CLASS_E_NOAGGREGATION);
  }

  ASSERT_EQ(RunRegsvr({"-u", "-s", VELMO_TEST_COMPONENT}), 0);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(tc::kClsid, nullptr, CLSCTX_INPROC_SERVER, tc::kIidCalc, &p),
            REGDB_E_CLASSNOTREG);
  CLSID again = GUID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"Velmo.TestCalc", &again), CO_E_CLASSSTRING);
  EXPECT_TRUE(reg::Key::Open(reg::Hive::ClassesRoot, "CLSID"));  // never removed
  EXPECT_FALSE(reg::Key::Open(reg::Hive::ClassesRoot, "TypeLib\\" + GuidToString(tc::kLibid)));
}

// Unregistering a library twice (the second time it is not registered at all) takes only its
// own keys: every other class in the hive stays as it was.
TEST_F(ComponentTest, UnregisteringTwiceLeavesOtherClassesAlone) {
  const std::vector<std::pair<std::string, std::string>> others = {
      {"Other.Thing", "other"},
      {"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "/usr/lib/other.so"},
      {"TypeLib\\{AAAAAAAA-2222-3333-4444-555555555555}\\1.0", "OtherLib"}};
  for (const auto& [key, value] : others) {
    auto k = reg::Key::Create(reg::Hive::ClassesRoot, key);
    ASSERT_TRUE(k && k->WriteText("", value));
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(RunRegsvr({"-u", "-s", VELMO_TEST_COMPONENT}), 0);
    for (const auto& [key, value] : others) {
      EXPECT_EQ(reg::ReadText(reg::Hive::ClassesRoot, key, ""), value) << key << " round " << round;
    }
    EXPECT_FALSE(reg::Key::Open(reg::Hive::ClassesRoot, "Velmo.TestCalc"));
  }
}

TEST_F(ComponentTest, ConnectionPointAcceptsListsAndReleasesSinks) {
  Sink first, second;
  {
    ComPtr<tc::ICalc> calc;
    ASSERT_EQ(CoCreateInstance(tc::kClsid, nullptr, CLSCTX_INPROC_SERVER, tc::kIidCalc, calc.put_void()), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(calc->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);

    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(tc::kIidEvents, point.put()), S_OK);
    IID iid = GUID_NULL;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, tc::kIidEvents);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), container.get());

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* listed[2] = {};
    uint32_t fetched = 0;
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point.get());
    listed[0]->Release();

    uint32_t cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(point->Advise(&first, &cookie1), S_OK);
    ASSERT_EQ(point->Advise(&second, &cookie2), S_OK);
    EXPECT_NE(cookie1, cookie2);
    EXPECT_EQ(first.refs, 2u);  // the point holds each sink

    // A sink without the event interface is refused.
    uint32_t cookie = 7;
    ComPtr<IUnknown> wrongSink;
    ASSERT_EQ(container->QueryInterface(IID_IUnknown, wrongSink.put_void()), S_OK);
    EXPECT_EQ(point->Advise(wrongSink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    {
      ComPtr<IEnumConnections> connections;
      ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
      CONNECTDATA data[3] = {};
      ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
      ASSERT_EQ(fetched, 2u);
      EXPECT_EQ(data[0].dwCookie, cookie1);
      EXPECT_EQ(data[1].dwCookie, cookie2);
      EXPECT_EQ(first.refs, 4u);  // held by the point, the enumerator and the listed data
      for (uint32_t i = 0; i < fetched; ++i) data[i].pUnk->Release();
      ComPtr<IEnumConnections> clone;
      ASSERT_EQ(connections->Clone(clone.put()), S_OK);
      EXPECT_EQ(connections->Reset(), S_OK);
      EXPECT_EQ(connections->Skip(5), S_FALSE);
    }
    EXPECT_EQ(first.refs, 2u);

    calc->Notify(5);
    EXPECT_EQ(point->Unadvise(cookie1), S_OK);
    EXPECT_EQ(point->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(first.refs, 1u);
    calc->Notify(6);
    EXPECT_EQ(second.refs, 2u);
  }
  // The object's end released the sink still connected.
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(first.received, (std::vector<int32_t>{5}));
  EXPECT_EQ(second.received, (std::vector<int32_t>{5, 6}));
}

TEST_F(ComponentTest, RegsvrReportsEachKindOfFailure) {
  const std::string platformLibrary = std::string(std::getenv("VELMO_LIB_DIR") ? std::getenv("VELMO_LIB_DIR")
                                                                               : VELMO_BINARY_DIR "/lib") +
                                      "/libvlmplatform.so";
  EXPECT_EQ(RunRegsvr({}), 1);
  EXPECT_EQ(RunRegsvr({"-x", VELMO_TEST_COMPONENT}), 1);
  EXPECT_EQ(RunRegsvr({"-s", folder_ + "/missing.so"}), 2);
  EXPECT_EQ(RunRegsvr({"-s", platformLibrary}), 3);  // a library that is no component server
  // DllRegisterServer fails when the classes hive cannot be written; regsvr passes that on.
  const std::string blocked = user_ + "/classes.reg";
  testing::WriteAll(user_, "a file, not a folder");
  setenv("VELMO_CLASSES_HIVE", blocked.c_str(), 1);
  EXPECT_EQ(RunRegsvr({"-s", VELMO_TEST_COMPONENT}), 4);
  setenv("VELMO_CLASSES_HIVE", classes_.c_str(), 1);
  // A relative library path is made absolute before the library records where it lives.
  const std::string component = VELMO_TEST_COMPONENT;
  const size_t cut = component.rfind('/');
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(component.substr(0, cut).c_str()), 0);
  const int status = RunRegsvr({component.substr(cut + 1)});
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reg::ReadText(reg::Hive::ClassesRoot,
                          "CLSID\\" + GuidToString(tc::kClsid) + "\\InprocServer32", "", 4096),
            component);
}

}  // namespace
}  // namespace velmo::com
