// A separate program that knows the converter only by its ProgID: the component is found in
// the classes hive, its library loaded and the object created, called and released; after
// unregistering with velmo-regsvr it can no longer be created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/velmo_converter.h"
#include "platform/com.h"
#include "tests/common/run_program.h"

namespace velmo {
namespace {

// Returns the exit status of velmo-regsvr with the given arguments, or -1 when it could not be
// started.
int RunRegsvr(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testsupport::BuiltProgram("velmo-regsvr")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv).status;
}

TEST(Component, CreatedByProgIdCalledAndUnregistered) {
  com::ComApartment apartment;
  ASSERT_EQ(apartment.result(), com::S_OK);
  // The library is registered through the separate velmo-regsvr program, so the lookups below go
  // through the classes hive and not through a link to the engine.
  const std::string library = std::string(std::getenv("VELMO_LIB_DIR")) + "/libvlmconv.so";
  ASSERT_EQ(RunRegsvr({"-s", library}), 0);

  com::CLSID clsid{};
  ASSERT_EQ(com::CLSIDFromProgID(u"Velmo.Converter", &clsid), com::S_OK);
  EXPECT_EQ(clsid, CLSID_VelmoConverter);
  // The versioned ProgID must resolve as well, and its CLSID is the one used from here on.
  ASSERT_EQ(com::CLSIDFromProgID(u"Velmo.Converter.1", &clsid), com::S_OK);

  {
    com::ComPtr<IVelmoConverter> converter;
    ASSERT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IVelmoConverter,
                                    converter.put_void()),
              com::S_OK);
    EXPECT_EQ(converter->Init(9), kErrWrongTargetType);
    com::ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(0, info.put()), com::S_OK);
    com::Bstr source, description;
    info->GetSource(source.out());
    info->GetDescription(description.out());
    // The error source is the versioned ProgID.
    EXPECT_EQ(source.str(), u"Velmo.Converter.1");
    EXPECT_EQ(description.str(), u"Wrong target type specified.");

    // The dispatch side answers the same object.
    com::ComPtr<com::IDispatch> dispatch;
    ASSERT_EQ(converter->QueryInterface(com::IID_IDispatch, dispatch.put_void()), com::S_OK);
    com::ComPtr<com::ISupportErrorInfo> support;
    ASSERT_EQ(converter->QueryInterface(com::IID_ISupportErrorInfo, support.put_void()), com::S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVelmoConverter), com::S_OK);
    com::ComPtr<com::IUnknown> unknown;
    // The object is not its own class factory.
    EXPECT_EQ(converter->QueryInterface(com::IID_IClassFactory, unknown.put_void()), com::E_NOINTERFACE);
  }

  // Aggregation is refused.
  com::ComPtr<com::IClassFactory> factory;
  ASSERT_EQ(com::CoGetClassObject(clsid, com::CLSCTX_INPROC_SERVER, nullptr, com::IID_IClassFactory,
                                  factory.put_void()),
            com::S_OK);
  com::ComPtr<com::IUnknown> aggregated;
  // Passing a non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(factory.get(), com::IID_IUnknown, aggregated.put_void()),
            com::CLASS_E_NOAGGREGATION);
  // The factory is released before unregistering, as the objects in the scope above already were.
  factory.reset();

  ASSERT_EQ(RunRegsvr({"-u", "-s", library}), 0);
  com::ComPtr<IVelmoConverter> gone;
  EXPECT_EQ(com::CoCreateInstance(CLSID_VelmoConverter, nullptr, com::CLSCTX_INPROC_SERVER,
                                  IID_IVelmoConverter, gone.put_void()),
            com::REGDB_E_CLASSNOTREG);
  EXPECT_NE(com::CLSIDFromProgID(u"Velmo.Converter", &clsid), com::S_OK);
  // Registers the library again, so it stays registered once the test ends.
  ASSERT_EQ(RunRegsvr({"-s", library}), 0);
}

}  // namespace
}  // namespace velmo
