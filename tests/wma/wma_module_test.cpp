// The WMA support module as a component server: its class objects (reader and writer), lock
// counting, refused aggregation, and the registration scripts' entries in the classes hive.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com.h"
#include "platform/hive_file.h"
#include "tests/wma/wma_test_support.h"
#include "wma/wm_status_callback.h"
#include "wma/wma9_writer_api.h"

namespace velmo::wmatest {
namespace {

using GetClassObjectFn = com::HRESULT (*)(com::REFCLSID, com::REFIID, void**);
using PlainFn = com::HRESULT (*)();

// Loads the module for one test and unloads it when the test ends. RTLD_NOW resolves every symbol
// at load, so a missing import fails dlopen itself; RTLD_NODELETE keeps the code mapped after
// dlclose, so anything still pointing into the module stays valid.
struct Module {
  Module() : handle(dlopen(VELMO_WMA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ~Module() {
    if (handle != nullptr) dlclose(handle);
  }
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
  void* handle;
};

TEST(WmaModule, ClassObjectsCountLocksAndRefuseAggregation) {
  Module m;
  ASSERT_NE(m.handle, nullptr) << dlerror();
  const auto getClassObject = m.Get<GetClassObjectFn>("DllGetClassObject");
  const auto canUnload = m.Get<PlainFn>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(m.Get<PlainFn>("DllRegisterServer"), nullptr);
  ASSERT_NE(m.Get<PlainFn>("DllUnregisterServer"), nullptr);
  // With no object alive and no lock held the module may unload; this is the baseline the later
  // checks compare against.
  EXPECT_EQ(canUnload(), com::S_OK);

  com::ComPtr<com::IClassFactory> factory;
  ASSERT_EQ(getClassObject(wma::CLSID_Wma9Reader, com::IID_IClassFactory, factory.put_void()), com::S_OK);
  com::ComPtr<com::IUnknown> none;
  // GUID_NULL names no class the module serves, so asking for its class object is refused with
  // CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(getClassObject(com::GUID_NULL, com::IID_IClassFactory, none.put_void()),
            com::CLASS_E_CLASSNOTAVAILABLE);

  com::ComPtr<wma::IWma9Reader> reader;
  // A non-null outer object asks for aggregation. It is refused, and the out pointer must stay
  // null, which the next check confirms.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<com::IUnknown*>(factory.get()), wma::IID_IWma9Reader,
                                    reader.put_void()),
            com::CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(reader);
  EXPECT_EQ(factory->CreateInstance(nullptr, wma::IID_IWma9Reader, reader.put_void()), com::S_OK);
  // One live reader alone keeps the module loaded.
  EXPECT_EQ(canUnload(), com::S_FALSE) << "a live reader";
  reader.reset();
  // The lock is taken before the factory is released, so afterwards only the lock keeps the module
  // in. A new factory is then fetched to undo the lock with LockServer(0), which brings the answer
  // back to S_OK.
  factory->LockServer(1);
  factory.reset();
  EXPECT_EQ(canUnload(), com::S_FALSE) << "a server lock";
  ASSERT_EQ(getClassObject(wma::CLSID_Wma9Reader, com::IID_IClassFactory, factory.put_void()), com::S_OK);
  factory->LockServer(0);
  factory.reset();
  EXPECT_EQ(canUnload(), com::S_OK);
}

TEST(WmaModule, ClassesAreRegisteredWithoutProgIdAsApartmentThreaded) {
  // The classes hive is written by the build; ctest names its folder through this variable, so the
  // test cannot run without it.
  const char* etc = std::getenv("VELMO_BUILD_ETC");
  ASSERT_NE(etc, nullptr) << "run through ctest, which names the build's hive folder";
  const std::string hive = std::string(etc) + "/classes.reg";
  std::string text;
  {
    FILE* f = std::fopen(hive.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  struct Registered {
    const char* clsid;
    const char* description;
  };
  for (const Registered& c : {Registered{"{5E1A7C30-3B44-4D1E-9A6B-21C0F3D8E701}", "Wma9Reader Class"},
                              Registered{"{5E1A7C32-3B44-4D1E-9A6B-21C0F3D8E701}", "Wma9Writer Class"}}) {
    // The key line, a newline and the default value must match byte for byte, so any change to the
    // hive's layout or spacing breaks the search.
    const std::string key = std::string("[CLSID\\") + c.clsid + "]\n@=\"" + c.description + "\"";
    EXPECT_NE(text.find(key), std::string::npos) << c.description;
    // The in-process server entry must name this exact module path and Apartment threading, with
    // each value on its own line.
    const std::string server = std::string("[CLSID\\") + c.clsid + "\\InprocServer32]\n@=\"" +
                               std::string(VELMO_WMA_MODULE_PATH) + "\"\n\"ThreadingModel\"=\"Apartment\"";
    EXPECT_NE(text.find(server), std::string::npos) << text;
  }
  // Neither class may carry a versioned ProgID entry.
  EXPECT_EQ(text.find("Wma9Reader.1"), std::string::npos);
  EXPECT_EQ(text.find("Wma9Writer.1"), std::string::npos);
}

TEST(WmaModule, WriterClassObjectRefusesAggregationAndCountsItsObjects) {
  Module m;
  ASSERT_NE(m.handle, nullptr) << dlerror();
  const auto getClassObject = m.Get<GetClassObjectFn>("DllGetClassObject");
  const auto canUnload = m.Get<PlainFn>("DllCanUnloadNow");
  com::ComPtr<com::IClassFactory> factory;
  ASSERT_EQ(getClassObject(wma::CLSID_Wma9Writer, com::IID_IClassFactory, factory.put_void()), com::S_OK);
  com::ComPtr<wma::IWma9Writer> writer;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<com::IUnknown*>(factory.get()), wma::IID_IWma9Writer,
                                    writer.put_void()),
            com::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, wma::IID_IWma9Writer, writer.put_void()), com::S_OK);
  // The factory is released first, so only the writer is left holding the module.
  factory.reset();
  EXPECT_EQ(canUnload(), com::S_FALSE) << "a live writer";
  com::ComPtr<com::IUnknown> callback;
  // The writer also answers for the status callback interface. That extra reference is released
  // before the writer, and only once both are gone does the module report that it may unload.
  EXPECT_EQ(writer->QueryInterface(wma::IID_IWMStatusCallback, callback.put_void()), com::S_OK);
  callback.reset();
  writer.reset();
  EXPECT_EQ(canUnload(), com::S_OK);
}

}  // namespace
}  // namespace velmo::wmatest
