// The converter component: the one creatable class of the engine library. A client tells it
// the target format, lets the user pick a quality (or forces one), hands it files and folders,
// and asks it to convert. It owns the source list and reaches its windows only through the
// engine's user-interface interface.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/filter_state.h"
#include "engine/core/source_list.h"
#include "engine/core/velmo_converter.h"
#include "engine/ui/engine_ui.h"
#include "platform/com_support.h"

namespace velmo::engine {

class ConverterObject final
    : public com::Object<com::Facet<IVelmoConverter, IID_IVelmoConverter, com::IID_IDispatch>,
                         com::Facet<com::ISupportErrorInfo, com::IID_ISupportErrorInfo>,
                         com::Facet<com::IConnectionPointContainer,
                                    com::IID_IConnectionPointContainer>> {
 public:
  ConverterObject();

  // IDispatch
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID riid, const com::WCHAR** names, uint32_t count,
                             com::LCID lcid, com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, com::REFIID riid, com::LCID lcid, uint16_t flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep,
                      uint32_t* argErr) override;

  // IVelmoConverter
  com::HRESULT Init(uint32_t dwTargetType) override;
  com::HRESULT QuerySettings() override;
  com::HRESULT ForceSettings(uint32_t dwQuality) override;
  com::HRESULT SetBitrate(uint32_t dwBitrate) override;
  com::HRESULT AddSourceFile(com::BSTR bstrInputFilename) override;
  com::HRESULT Convert() override;
  com::HRESULT Shutdown() override;
  com::HRESULT get_TargetType(uint32_t* pVal) override;
  com::HRESULT get_Quality(uint32_t* pVal) override;
  com::HRESULT get_Visible(int32_t* pVal) override;
  com::HRESULT put_Visible(int32_t newVal) override;

  // ISupportErrorInfo
  com::HRESULT InterfaceSupportsErrorInfo(com::REFIID riid) override;

  // IConnectionPointContainer
  com::HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** out) override;
  com::HRESULT FindConnectionPoint(com::REFIID riid, com::IConnectionPoint** out) override;

  // The filter box's working copy of the source list, prepared on its first opening.
  FilterState& PrepareFilterList();

  // Objects and server locks alive in this library (for DllCanUnloadNow).
  static com::ModuleCount& Module();

  // A refused call: the status is 0x80040000 + resource, the text goes out as error info.
  struct Refusal {
    uint32_t resource;
    const char16_t* text;
  };

 private:
  com::HRESULT Refuse(const Refusal& refusal);
  void RunSearchStep();
  void ClearLists();
  void SetCurrentWindow(EngineWindow window) { current_ = window; }

  ~ConverterObject() override = default;

  uint32_t targetType_ = 0;
  uint32_t quality_ = 1;
  uint32_t bitrate_ = kNoBitrate;
  int32_t visible_ = 0;
  std::vector<std::u16string> pendingPaths_;
  EngineWindow current_ = EngineWindow::StartPanel;
  SourceList sources_;
  std::vector<std::u16string> searchReport_;  // what the search found but could not take
  bool searchDone_ = false;
  FilterState filter_;
  bool allowReconvert_ = false;
  com::ConnectionPoint events_{DIID__IVelmoConverterEvents,
                              static_cast<com::IConnectionPointContainer*>(this)};

  static constexpr uint32_t kNoBitrate = 0xFFFFFFFFu;
};

// Reads TargetDirOn and AllowReconvert when an object is created; with targets next to their
// sources a stored AllowReconvert is reset to 0. Returns the value to work with.
bool ReadAllowReconvertAtCreation();

}  // namespace velmo::engine
