#include "engine/core/converter_object.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/format_table.h"
#include "common/settings_keys.h"
#include "common/version.h"
#include "engine/core/batch_runner.h"
#include "engine/core/engine_state.h"
#include "engine/core/settings.h"
#include "engine/core/source_collection.h"
#include "engine/core/stop_signals.h"
#include "engine/ui/quality_tables.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

namespace keys = ::velmo::settings;

constexpr HRESULT DISP_E_EXCEPTION = com::kHr(0x80020009);

// The texts of the refusals, by resource number.
struct Refusal {
  uint32_t resource;
  const char16_t* text;
};
constexpr std::array<Refusal, 8> kRefusals{{
    {512, u"Wrong target type specified."},
    {513, u"Target type is already set."},
    {514, u"Target type is not yet set."},
    {515, u"Wrong target quality value specified."},
    {516, u"Setting bitrate is valid only for \"custom\" quality."},
    {517, u"Bitrate setting you choosen is not valid or not supported."},
    {518, u"Quality is \"custom\", but bitrate is not yet set."},
    {519, u"File or folder not found."},
}};

struct Member {
  const char16_t* name;
  com::DISPID id;
};
constexpr std::array<Member, 10> kMembers{{
    {u"Init", kDispInit},
    {u"QuerySettings", kDispQuerySettings},
    {u"ForceSettings", kDispForceSettings},
    {u"SetBitrate", kDispSetBitrate},
    {u"AddSourceFile", kDispAddSourceFile},
    {u"Convert", kDispConvert},
    {u"Shutdown", kDispShutdown},
    {u"TargetType", kDispTargetType},
    {u"Quality", kDispQuality},
    {u"Visible", kDispVisible},
}};

bool EqualsIgnoringCase(const char16_t* a, const char16_t* b) {
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  for (; *a && *b; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// The ProgID the registry gives for the class, as the source of error information.
std::u16string ErrorSource() {
  com::WCHAR* progId = nullptr;
  if (com::SUCCEEDED(com::ProgIDFromCLSID(CLSID_VelmoConverter, &progId)) && progId) {
    std::u16string source(progId);
    com::CoTaskMemFree(progId);
    return source;
  }
  return kConverterProgIdVersioned;
}

// "Exists" as the client sees it: a directory entry of exactly this path, or a folder.
bool PathExists(const std::u16string& path) {
  const auto local = text::Utf16ToUtf8(path);
  if (!local || local->empty()) return false;
  struct stat st {};
  return lstat(local->c_str(), &st) == 0 || stat(local->c_str(), &st) == 0;
}

HRESULT ArgumentAs(com::DISPPARAMS* params, uint32_t index, uint16_t vt, com::VARIANT& out,
                   uint32_t* argErr) {
  if (!params || params->cArgs <= index) return com::DISP_E_BADPARAMCOUNT;
  // Arguments arrive last first.
  const uint32_t slot = params->cArgs - 1 - index;
  const HRESULT hr = com::VariantChangeType(&out, &params->rgvarg[slot], 0, vt);
  if (com::FAILED(hr) && argErr) *argErr = slot;
  return com::FAILED(hr) ? com::DISP_E_TYPEMISMATCH : S_OK;
}

}  // namespace

com::ModuleCount& ConverterObject::Module() {
  static com::ModuleCount module;
  return module;
}

bool ReadAllowReconvertAtCreation() {
  auto key = reg::Key::Open(reg::Hive::CurrentUser, keys::kConverterKey, reg::Access::ReadWrite);
  if (!key) return false;
  uint32_t targetDirOn = 0;
  uint32_t allow = 0;
  if (!key->ReadNumber(keys::kTargetDirOn, targetDirOn)) targetDirOn = 0;
  if (!key->ReadNumber(keys::kAllowReconvert, allow)) allow = 0;
  if (targetDirOn == 0 && allow != 0) {
    // Reconverting into the source's own folder is never allowed.
    key->WriteNumber(keys::kAllowReconvert, 0);
    allow = 0;
  }
  return allow != 0;
}

ConverterObject::ConverterObject() : allowReconvert_(ReadAllowReconvertAtCreation()) {
  Module().Lock();
}

ConverterObject::~ConverterObject() { Module().Unlock(); }

// ---- IUnknown ------------------------------------------------------------------------------

HRESULT ConverterObject::QueryInterface(com::REFIID riid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  *ppv = nullptr;
  if (riid == com::IID_IUnknown || riid == com::IID_IDispatch || riid == IID_IVelmoConverter) {
    *ppv = static_cast<IVelmoConverter*>(this);
  } else if (riid == com::IID_ISupportErrorInfo) {
    *ppv = static_cast<com::ISupportErrorInfo*>(this);
  } else if (riid == com::IID_IConnectionPointContainer) {
    *ppv = static_cast<com::IConnectionPointContainer*>(this);
  } else {
    return com::E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

com::ULONG ConverterObject::AddRef() { return ++refs_; }

com::ULONG ConverterObject::Release() {
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- IDispatch -----------------------------------------------------------------------------

HRESULT ConverterObject::GetTypeInfoCount(uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT ConverterObject::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) {
  if (info) *info = nullptr;
  return com::E_NOTIMPL;
}

HRESULT ConverterObject::GetIDsOfNames(com::REFIID, const com::WCHAR** names, uint32_t count,
                                       com::LCID, com::DISPID* ids) {
  if (!names || !ids) return com::E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = -1;
    if (i == 0 && names[0]) {
      for (const auto& m : kMembers) {
        if (EqualsIgnoringCase(names[0], m.name)) ids[0] = m.id;
      }
    }
    if (ids[i] == -1) hr = com::DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT ConverterObject::Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags,
                                com::DISPPARAMS* params, com::VARIANT* result,
                                com::EXCEPINFO* excep, uint32_t* argErr) {
  const bool isGet = (flags & com::DISPATCH_PROPERTYGET) != 0;
  const bool isPut = (flags & com::DISPATCH_PROPERTYPUT) != 0;
  const bool isMethod = (flags & com::DISPATCH_METHOD) != 0;
  com::VARIANT arg;
  HRESULT hr = com::DISP_E_MEMBERNOTFOUND;

  auto method0 = [&](HRESULT (ConverterObject::*fn)()) {
    if (!isMethod) return com::DISP_E_MEMBERNOTFOUND;
    return (this->*fn)();
  };
  auto methodU4 = [&](HRESULT (ConverterObject::*fn)(uint32_t)) {
    if (!isMethod) return com::DISP_E_MEMBERNOTFOUND;
    const HRESULT conv = ArgumentAs(params, 0, com::VT_UI4, arg, argErr);
    return com::FAILED(conv) ? conv : (this->*fn)(arg.ulVal);
  };
  auto getU4 = [&](HRESULT (ConverterObject::*fn)(uint32_t*)) {
    if (!isGet) return com::DISP_E_MEMBERNOTFOUND;
    uint32_t value = 0;
    const HRESULT got = (this->*fn)(&value);
    if (result && com::SUCCEEDED(got)) {
      com::VariantClear(result);
      result->vt = com::VT_UI4;
      result->ulVal = value;
    }
    return got;
  };

  switch (id) {
    case kDispInit: hr = methodU4(&ConverterObject::Init); break;
    case kDispQuerySettings: hr = method0(&ConverterObject::QuerySettings); break;
    case kDispForceSettings: hr = methodU4(&ConverterObject::ForceSettings); break;
    case kDispSetBitrate: hr = methodU4(&ConverterObject::SetBitrate); break;
    case kDispConvert: hr = method0(&ConverterObject::Convert); break;
    case kDispShutdown: hr = method0(&ConverterObject::Shutdown); break;
    case kDispTargetType: hr = getU4(&ConverterObject::get_TargetType); break;
    case kDispQuality: hr = getU4(&ConverterObject::get_Quality); break;
    case kDispAddSourceFile:
      if (isMethod) {
        hr = ArgumentAs(params, 0, com::VT_BSTR, arg, argErr);
        if (com::SUCCEEDED(hr)) hr = AddSourceFile(arg.bstrVal);
      }
      break;
    case kDispVisible:
      if (isPut) {
        hr = ArgumentAs(params, 0, com::VT_I4, arg, argErr);
        if (com::SUCCEEDED(hr)) hr = put_Visible(arg.lVal);
      } else if (isGet) {
        int32_t value = 0;
        hr = get_Visible(&value);
        if (result && com::SUCCEEDED(hr)) {
          com::VariantClear(result);
          result->vt = com::VT_I4;
          result->lVal = value;
        }
      }
      break;
    default:
      break;
  }
  com::VariantClear(&arg);

  // A refusal travels to a late-bound caller as an exception with the error's texts.
  if (com::FAILED(hr) && (hr & 0xFFFF0000u) == 0x80040000u && excep) {
    com::ComPtr<com::IErrorInfo> info;
    if (com::GetErrorInfo(0, info.put()) == S_OK && info) {
      *excep = com::EXCEPINFO{};
      info->GetSource(&excep->bstrSource);
      info->GetDescription(&excep->bstrDescription);
      excep->scode = hr;
      return DISP_E_EXCEPTION;
    }
  }
  return hr;
}

// ---- IVelmoConverter -----------------------------------------------------------------------

HRESULT ConverterObject::Refuse(uint32_t resource) {
  const char16_t* text = u"Unknown Error";
  for (const auto& r : kRefusals) {
    if (r.resource == resource) text = r.text;
  }
  return com::ReportError(ErrorSource().c_str(), text, com::kHr(0x80040000u + resource));
}

HRESULT ConverterObject::Init(uint32_t dwTargetType) {
  if (targetType_ != 0) return Refuse(513);
  if (!IsValidFormat(dwTargetType)) return Refuse(512);
  targetType_ = dwTargetType;
  searchDone_ = false;
  // A new batch begins: a stop left over from an earlier one does not belong to it.
  Flags().stopRequested = false;
  return S_OK;
}

HRESULT ConverterObject::ForceSettings(uint32_t dwQuality) {
  if (targetType_ == 0) return Refuse(514);
  if (dwQuality > kQualityCustom) return Refuse(515);
  quality_ = dwQuality;
  bitrate_ = kNoBitrate;
  return S_OK;
}

HRESULT ConverterObject::SetBitrate(uint32_t dwBitrate) {
  if (targetType_ == 0) return Refuse(514);
  if (quality_ != kQualityCustom) return Refuse(516);
  if (targetType_ == kFormatWav) return S_OK;  // WAV has no custom values: nothing is stored
  if (!quality::IsAcceptedCustomValue(targetType_, dwBitrate)) return Refuse(517);
  bitrate_ = dwBitrate;
  return S_OK;
}

HRESULT ConverterObject::AddSourceFile(com::BSTR bstrInputFilename) {
  if (targetType_ == 0) return Refuse(514);
  if (quality_ == kQualityCustom && bitrate_ == kNoBitrate) return Refuse(518);
  const std::u16string path = bstrInputFilename
                                  ? std::u16string(bstrInputFilename, com::SysStringLen(bstrInputFilename))
                                  : std::u16string();
  if (!PathExists(path)) return Refuse(519);
  pendingPaths_.push_back(path);
  return S_OK;
}

void ConverterObject::RunSearchStep() {
  if (searchDone_) return;
  SourceCollector collector(sources_, targetType_, allowReconvert_);
  CurrentEngineUI().RunSearch([&] { collector.Collect(pendingPaths_); });
  searchDone_ = true;
}

HRESULT ConverterObject::QuerySettings() {
  if (targetType_ == 0) return Refuse(514);
  RunSearchStep();
  auto& ui = CurrentEngineUI();
  if (sources_.empty()) {
    ui.ShowMessage(kVersionLiteralW, u"No files to convert.", MessageIcon::Error);
    return S_FALSE;
  }
  const EngineWindow previous = current_;
  SetCurrentWindow(EngineWindow::QualityPage);
  if (visible_ && previous != EngineWindow::None) ui.ShowWindow(previous, false);

  QualityChoice choice{quality_, bitrate_};
  const bool accepted =
      ui.RunQualityPage(targetType_, choice, [this]() -> FilterState& { return PrepareFilterList(); });
  if (accepted) {
    quality_ = choice.quality;
    bitrate_ = choice.bitrate;
  }
  if (visible_ && previous != EngineWindow::None) ui.ShowWindow(previous, true);
  SetCurrentWindow(previous);
  return accepted ? S_OK : S_FALSE;
}

FilterState& ConverterObject::PrepareFilterList() {
  if (filter_.entries.empty()) {
    filter_.formatsPresent.fill(false);
    filter_.formatsTicked.fill(false);
    for (const auto& [path, format] : sources_) {
      filter_.entries.push_back(FilterEntry{path, true, format});
      if (format < filter_.formatsPresent.size()) {
        filter_.formatsPresent[format] = true;
        filter_.formatsTicked[format] = true;
      }
    }
  }
  return filter_;
}

HRESULT ConverterObject::Convert() {
  // From here until the batch has ended, Ctrl+C, SIGTERM and SIGHUP stop it like Cancel,
  // also while the search still runs.
  StopOnSignals stopOnSignals;
  auto& ui = CurrentEngineUI();
  if (visible_ && current_ != EngineWindow::None) ui.ShowWindow(current_, false);
  SetCurrentWindow(EngineWindow::ProgressPage);
  RunSearchStep();

  // MP3 library: GOGO for low quality or custom bitrates below 128, unless forced otherwise.
  auto& flags = Flags();
  bool useGogo = targetType_ == kFormatMp3 &&
                 (quality_ == kQualityLow || (quality_ == kQualityCustom && bitrate_ < 128));
  if (auto key = reg::Key::Open(reg::Hive::CurrentUser, keys::kConverterKey)) {
    uint32_t value = 0;
    if (key->ReadNumber(keys::kShutdownWhenDone, value) && value != 0) flags.shutdownPending = true;
    if (key->ReadNumber(keys::kForceGogo, value) && value != 0) useGogo = true;
    if (key->ReadNumber(keys::kForceLame, value) && value != 0) useGogo = false;
  }
  flags.useGogo = useGogo;

  if (!filter_.entries.empty()) {
    sources_.clear();
    for (const auto& entry : filter_.entries) {
      if (entry.include) sources_[entry.path] = entry.format;
    }
  }

  {
    JobRequest request;
    request.sources = &sources_;
    request.targetFormat = targetType_;
    request.quality = quality_;
    request.bitrate = bitrate_;
    BatchRunner batch(std::move(request));
    ui.RunProgressPage(batch);
  }

  ClearLists();
  SetCurrentWindow(EngineWindow::None);
  return S_OK;
}

void ConverterObject::ClearLists() {
  pendingPaths_.clear();
  sources_.clear();
  filter_ = FilterState{};
}

HRESULT ConverterObject::Shutdown() {
  targetType_ = 0;
  quality_ = kQualityNormal;
  bitrate_ = kNoBitrate;
  visible_ = 0;
  SetCurrentWindow(EngineWindow::StartPanel);
  ClearLists();
  if (Flags().shutdownPending) {
    // Without a readable installation folder there is nothing sensible to start.
    if (auto appPath = settings::AppPath()) platform::SpawnDetached(*appPath + "VelmoShutdown");
  }
  return S_OK;
}

HRESULT ConverterObject::get_TargetType(uint32_t* pVal) {
  if (!pVal) return com::E_POINTER;
  *pVal = targetType_;
  return S_OK;
}

HRESULT ConverterObject::get_Quality(uint32_t* pVal) {
  if (!pVal) return com::E_POINTER;
  *pVal = quality_;
  return S_OK;
}

HRESULT ConverterObject::get_Visible(int32_t* pVal) {
  if (!pVal) return com::E_POINTER;
  *pVal = visible_;
  return S_OK;
}

HRESULT ConverterObject::put_Visible(int32_t newVal) {
  if (current_ != EngineWindow::None) CurrentEngineUI().ShowWindow(current_, newVal != 0);
  visible_ = newVal;
  return S_OK;
}

// ---- ISupportErrorInfo, IConnectionPointContainer --------------------------------------------

HRESULT ConverterObject::InterfaceSupportsErrorInfo(com::REFIID riid) {
  return riid == IID_IVelmoConverter ? S_OK : S_FALSE;
}

HRESULT ConverterObject::EnumConnectionPoints(com::IEnumConnectionPoints** out) {
  if (!out) return com::E_POINTER;
  return com::CreateConnectionPointEnumerator({&events_}, out);
}

HRESULT ConverterObject::FindConnectionPoint(com::REFIID riid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (riid != DIID__IVelmoConverterEvents) return com::kHr(0x80040200);  // CONNECT_E_NOCONNECTION
  *out = &events_;
  events_.AddRef();
  return S_OK;
}

}  // namespace velmo::engine
