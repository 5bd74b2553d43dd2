/*
 * Implements the converter component that clients drive by late binding. Init fixes the target
 * format, ForceSettings and SetBitrate choose the quality, AddSourceFile queues paths,
 * QuerySettings and Convert run the one-time search and then the quality or progress page, and
 * Shutdown resets everything. The object's fields carry this state between calls; a target type of
 * 0 means no batch has begun, so most calls made before Init are refused. A refusal is an HRESULT
 * of 0x80040000 plus a resource number, with error info attached, which Invoke turns into a
 * dispatch exception. Convert builds a JobRequest pointing at the object's own source map and
 * hands a BatchRunner to the progress page.
 */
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

// The refusals: status code 0x80040000 + resource, with the text given as error info.
constexpr ConverterObject::Refusal kWrongTargetType{512, u"Wrong target type specified."};
// Worked example: this refusal reaches the caller as 0x80040000 + 513 = 0x80040201.
constexpr ConverterObject::Refusal kTargetTypeAlreadySet{513, u"Target type is already set."};
constexpr ConverterObject::Refusal kTargetTypeNotSet{514, u"Target type is not yet set."};
constexpr ConverterObject::Refusal kWrongQuality{515, u"Wrong target quality value specified."};
constexpr ConverterObject::Refusal kBitrateNeedsCustom{
    516, u"Setting bitrate is valid only for \"custom\" quality."};
constexpr ConverterObject::Refusal kBitrateNotAccepted{
    517, u"Bitrate setting you choosen is not valid or not supported."};
constexpr ConverterObject::Refusal kBitrateNotSet{
    518, u"Quality is \"custom\", but bitrate is not yet set."};
constexpr ConverterObject::Refusal kPathNotFound{519, u"File or folder not found."};

// The members a late-bound caller reaches: name, dispatch identifier, and the one call that
// serves it, whose signature decides which dispatch flag it answers and how its argument is
// converted (a number, a text) or its value returned.
struct Member {
  const char16_t* name;
  com::DISPID id;
  // Each entry sets the single call pointer that matches its kind. Visible is the exception: it
  // sets both a getter and a setter.
  HRESULT (ConverterObject::*method)() = nullptr;
  HRESULT (ConverterObject::*methodNumber)(uint32_t) = nullptr;
  HRESULT (ConverterObject::*methodText)(com::BSTR) = nullptr;
  HRESULT (ConverterObject::*getNumber)(uint32_t*) = nullptr;
  HRESULT (ConverterObject::*getFlag)(int32_t*) = nullptr;
  HRESULT (ConverterObject::*putFlag)(int32_t) = nullptr;
};
// GetIDsOfNames matches names in this table without regard to case, and Invoke finds entries by
// dispatch identifier.
constexpr std::array<Member, 10> kMembers{{
    {.name = u"Init", .id = kDispInit, .methodNumber = &ConverterObject::Init},
    {.name = u"QuerySettings", .id = kDispQuerySettings, .method = &ConverterObject::QuerySettings},
    {.name = u"ForceSettings", .id = kDispForceSettings,
     .methodNumber = &ConverterObject::ForceSettings},
    {.name = u"SetBitrate", .id = kDispSetBitrate, .methodNumber = &ConverterObject::SetBitrate},
    {.name = u"AddSourceFile", .id = kDispAddSourceFile,
     .methodText = &ConverterObject::AddSourceFile},
    {.name = u"Convert", .id = kDispConvert, .method = &ConverterObject::Convert},
    {.name = u"Shutdown", .id = kDispShutdown, .method = &ConverterObject::Shutdown},
    {.name = u"TargetType", .id = kDispTargetType, .getNumber = &ConverterObject::get_TargetType},
    {.name = u"Quality", .id = kDispQuality, .getNumber = &ConverterObject::get_Quality},
    {.name = u"Visible", .id = kDispVisible, .getFlag = &ConverterObject::get_Visible,
     .putFlag = &ConverterObject::put_Visible},
}};

// A property's value handed to a late-bound caller.
void SetResult(com::VARIANT& result, uint32_t value) {
  // The old contents are cleared first, so a text or object the caller left in the result is
  // released before its type is overwritten.
  com::VariantClear(&result);
  result.vt = com::VT_UI4;
  result.ulVal = value;
}
void SetResult(com::VARIANT& result, int32_t value) {
  com::VariantClear(&result);
  result.vt = com::VT_I4;
  result.lVal = value;
}

const Member* FindMember(com::DISPID id) {
  for (const Member& m : kMembers) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

bool EqualsIgnoringCase(const char16_t* a, const char16_t* b) {
  // Only ASCII A to Z are folded; for example 'I' (73) becomes 'i' (105).
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  for (; *a && *b; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  // The names are equal only when both end together, so "Init" does not match "Initx".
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
  // This fallback is used when the registry gives no ProgID for the class.
  return kConverterProgIdVersioned;
}

// "Exists" as the client sees it: a directory entry of exactly this path, or a folder.
bool PathExists(const std::u16string& path) {
  const auto local = text::PathToLocal(path);
  // An empty path, or one that cannot be converted to the local form, counts as missing.
  if (!local || local->empty()) return false;
  struct stat st {};
  // lstat also counts a symbolic link whose target is missing.
  return lstat(local->c_str(), &st) == 0 || stat(local->c_str(), &st) == 0;
}

HRESULT ArgumentAs(com::DISPPARAMS* params, uint32_t index, uint16_t vt, com::VARIANT& out,
                   uint32_t* argErr) {
  if (!params || params->cArgs <= index) return com::DISP_E_BADPARAMCOUNT;
  // Arguments arrive last first.
  const uint32_t slot = params->cArgs - 1 - index;
  const HRESULT hr = com::VariantChangeType(&out, &params->rgvarg[slot], 0, vt);
  if (com::FAILED(hr) && argErr) *argErr = slot;
  // Any conversion failure names its slot in argErr and is reported as a type mismatch, whatever
  // the conversion's own code was.
  return com::FAILED(hr) ? com::DISP_E_TYPEMISMATCH : S_OK;
}

}  // namespace

com::ModuleCount& ConverterObject::Module() {
  // A single count, shared by all converter objects, that lasts as long as the process.
  static com::ModuleCount module;
  return module;
}

bool ReadAllowReconvertAtCreation() {
  // The key is opened for writing because a forbidden combination is written back.
  auto key = reg::Key::Open(reg::Hive::CurrentUser, keys::kConverterKey, reg::Access::ReadWrite);
  if (!key) return false;
  uint32_t targetDirOn = 0;
  uint32_t allow = 0;
  // A missing value counts as 0. For example, TargetDirOn absent with AllowReconvert 1 rewrites
  // AllowReconvert to 0 and returns false.
  if (!key->ReadNumber(keys::kTargetDirOn, targetDirOn)) targetDirOn = 0;
  if (!key->ReadNumber(keys::kAllowReconvert, allow)) allow = 0;
  if (targetDirOn == 0 && allow != 0) {
    // Reconverting into the source's own folder is never allowed.
    key->WriteNumber(keys::kAllowReconvert, 0);
    allow = 0;
  }
  return allow != 0;
}

ConverterObject::ConverterObject()
    : Object(&Module()), allowReconvert_(ReadAllowReconvertAtCreation()) {}

// ---- IDispatch -----------------------------------------------------------------------------

HRESULT ConverterObject::GetTypeInfoCount(uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT ConverterObject::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) {
  // The out pointer is cleared so the caller never keeps a stale value; no type information is
  // offered, matching a count of 0.
  if (info) *info = nullptr;
  return com::E_NOTIMPL;
}

HRESULT ConverterObject::GetIDsOfNames(com::REFIID, const com::WCHAR** names, uint32_t count,
                                       com::LCID, com::DISPID* ids) {
  if (!names || !ids) return com::E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Only the first name, the member itself, is resolved. Any further names (argument names) stay
    // -1 and make the call return DISP_E_UNKNOWNNAME, while ids[0] is still filled in.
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
  // The flags can combine, and method forms are tried first. For example, a caller passing
  // METHOD|PROPERTYGET for "Quality" still reaches its getter, because Quality has no method.
  const bool isGet = (flags & com::DISPATCH_PROPERTYGET) != 0;
  const bool isPut = (flags & com::DISPATCH_PROPERTYPUT) != 0;
  const bool isMethod = (flags & com::DISPATCH_METHOD) != 0;
  const Member* m = FindMember(id);
  if (m == nullptr) return com::DISP_E_MEMBERNOTFOUND;
  com::VARIANT arg;
  // This result stays when the flags fit none of the member's calls, for example a put on
  // TargetType.
  HRESULT hr = com::DISP_E_MEMBERNOTFOUND;

  auto withArgument = [&](uint16_t vt, auto call) {
    const HRESULT conv = ArgumentAs(params, 0, vt, arg, argErr);
    return com::FAILED(conv) ? conv : call();
  };

  if (isMethod && m->method) {
    hr = (this->*m->method)();
  } else if (isMethod && m->methodNumber) {
    hr = withArgument(com::VT_UI4, [&] { return (this->*m->methodNumber)(arg.ulVal); });
  } else if (isMethod && m->methodText) {
    hr = withArgument(com::VT_BSTR, [&] { return (this->*m->methodText)(arg.bstrVal); });
  } else if (isPut && m->putFlag) {
    hr = withArgument(com::VT_I4, [&] { return (this->*m->putFlag)(arg.lVal); });
  } else if (isGet && m->getNumber) {
    uint32_t value = 0;
    hr = (this->*m->getNumber)(&value);
    if (result && com::SUCCEEDED(hr)) SetResult(*result, value);
  } else if (isGet && m->getFlag) {
    int32_t value = 0;
    hr = (this->*m->getFlag)(&value);
    if (result && com::SUCCEEDED(hr)) SetResult(*result, value);
  }
  // Releases any text the conversion copied into arg.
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

HRESULT ConverterObject::Refuse(const Refusal& refusal) {
  // ReportError attaches the source and text and returns the code. For example, kWrongQuality
  // becomes 0x80040000 + 515 = 0x80040203.
  return com::ReportError(ErrorSource().c_str(), refusal.text,
                          com::kHr(0x80040000u + refusal.resource));
}

HRESULT ConverterObject::Init(uint32_t dwTargetType) {
  // Init is accepted once per batch. Convert keeps the target type, so a second Init is refused
  // until Shutdown sets it back to 0.
  if (targetType_ != 0) return Refuse(kTargetTypeAlreadySet);
  if (!IsValidFormat(dwTargetType)) return Refuse(kWrongTargetType);
  targetType_ = dwTargetType;
  // Clearing this makes the next QuerySettings or Convert search the queued paths again.
  searchDone_ = false;
  // A new batch begins: a stop left over from an earlier one does not belong to it.
  Flags().stopRequested = false;
  return S_OK;
}

HRESULT ConverterObject::ForceSettings(uint32_t dwQuality) {
  if (targetType_ == 0) return Refuse(kTargetTypeNotSet);
  if (dwQuality > kQualityCustom) return Refuse(kWrongQuality);
  quality_ = dwQuality;
  // Choosing a quality discards any bitrate, so a custom value has to be set again after it.
  bitrate_ = kNoBitrate;
  return S_OK;
}

HRESULT ConverterObject::SetBitrate(uint32_t dwBitrate) {
  if (targetType_ == 0) return Refuse(kTargetTypeNotSet);
  if (quality_ != kQualityCustom) return Refuse(kBitrateNeedsCustom);
  // A target without a quality choice (WAV) accepts any value and keeps none.
  if (FindFormat(targetType_)->quality == QualityKind::kNone) return S_OK;
  if (!quality::IsAcceptedCustomValue(targetType_, dwBitrate)) return Refuse(kBitrateNotAccepted);
  bitrate_ = dwBitrate;
  return S_OK;
}

HRESULT ConverterObject::AddSourceFile(com::BSTR bstrInputFilename) {
  if (targetType_ == 0) return Refuse(kTargetTypeNotSet);
  // Example: ForceSettings(custom) followed by AddSourceFile without SetBitrate is refused with
  // resource 518.
  if (quality_ == kQualityCustom && bitrate_ == kNoBitrate) return Refuse(kBitrateNotSet);
  // A null text becomes an empty path, which PathExists rejects. The stored length keeps every
  // character the caller passed.
  const std::u16string path = bstrInputFilename
                                  ? std::u16string(bstrInputFilename, com::SysStringLen(bstrInputFilename))
                                  : std::u16string();
  if (!PathExists(path)) return Refuse(kPathNotFound);
  // Paths are only queued here; they are searched at the first QuerySettings or Convert.
  pendingPaths_.push_back(path);
  return S_OK;
}

void ConverterObject::RunSearchStep() {
  // The search runs at most once between a call to Init and the next one, however many times
  // QuerySettings and Convert are called.
  if (searchDone_) return;
  SourceCollector collector(sources_, targetType_, allowReconvert_, &searchReport_);
  CurrentEngineUI().RunSearch([&] { collector.Collect(pendingPaths_); });
  searchDone_ = true;
}

HRESULT ConverterObject::QuerySettings() {
  if (targetType_ == 0) return Refuse(kTargetTypeNotSet);
  RunSearchStep();
  auto& ui = CurrentEngineUI();
  if (sources_.empty()) {
    // What the search could not take is named, so nothing the user selected vanishes silently.
    std::u16string message = u"No files to convert.";
    if (!searchReport_.empty()) message += u"\n";
    for (const auto& line : searchReport_) message += u"\n" + line;
    ui.ShowMessage(kVersionLiteralW, message, MessageIcon::Error);
    // An empty result is reported as S_FALSE after the message, not as an error.
    return S_FALSE;
  }
  const EngineWindow previous = current_;
  SetCurrentWindow(EngineWindow::QualityPage);
  // While the quality page runs, the window that was showing is hidden, and it is shown again
  // afterwards.
  if (visible_ && previous != EngineWindow::None) ui.ShowWindow(previous, false);

  QualityChoice choice{quality_, bitrate_};
  const bool accepted =
      ui.RunQualityPage(targetType_, choice, [this]() -> FilterState& { return PrepareFilterList(); });
  // A cancelled page leaves the earlier quality and bitrate unchanged.
  if (accepted) {
    quality_ = choice.quality;
    bitrate_ = choice.bitrate;
  }
  if (visible_ && previous != EngineWindow::None) ui.ShowWindow(previous, true);
  SetCurrentWindow(previous);
  return accepted ? S_OK : S_FALSE;
}

FilterState& ConverterObject::PrepareFilterList() {
  // The list is built once, from the search result, and kept across calls, so the user's unticked
  // entries survive. Format codes beyond the array size are still listed but mark no format.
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
  // Example: custom quality at 96 picks GOGO, while custom quality at 128 does not.
  bool useGogo = targetType_ == kFormatMp3 &&
                 (quality_ == kQualityLow || (quality_ == kQualityCustom && bitrate_ < 128));
  if (auto key = reg::Key::Open(reg::Hive::CurrentUser, keys::kConverterKey)) {
    uint32_t value = 0;
    // A pending shutdown is only ever set here; Cancel and TakeEndMessage clear it.
    if (key->ReadNumber(keys::kShutdownWhenDone, value) && value != 0) flags.shutdownPending = true;
    if (key->ReadNumber(keys::kForceGogo, value) && value != 0) useGogo = true;
    // ForceLame is read after ForceGogo, so when both are set GOGO is not used.
    if (key->ReadNumber(keys::kForceLame, value) && value != 0) useGogo = false;
  }
  flags.useGogo = useGogo;

  // When the filter list exists, only the ticked entries are converted; otherwise every source
  // found is.
  if (!filter_.entries.empty()) {
    sources_.clear();
    for (const auto& entry : filter_.entries) {
      if (entry.include) sources_[entry.path] = entry.format;
    }
  }

  {
    JobRequest request;
    // The request points at this object's own lists, so they must stay intact until the batch has
    // ended.
    request.sources = &sources_;
    request.searchReport = &searchReport_;
    request.targetFormat = targetType_;
    request.quality = quality_;
    request.bitrate = bitrate_;
    // The block ends before ClearLists, so the runner's destructor has cancelled and waited for
    // the batch while the lists it points at still exist.
    BatchRunner batch(std::move(request));
    ui.RunProgressPage(batch);
  }

  // The target type, quality and visibility survive Convert; only Shutdown resets them.
  ClearLists();
  SetCurrentWindow(EngineWindow::None);
  return S_OK;
}

void ConverterObject::ClearLists() {
  pendingPaths_.clear();
  sources_.clear();
  searchReport_.clear();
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
  // The shown window follows the new value at once; the stored value also decides later page
  // switches.
  if (current_ != EngineWindow::None) CurrentEngineUI().ShowWindow(current_, newVal != 0);
  visible_ = newVal;
  return S_OK;
}

// ---- ISupportErrorInfo, IConnectionPointContainer --------------------------------------------

HRESULT ConverterObject::InterfaceSupportsErrorInfo(com::REFIID riid) {
  // Only errors raised through IVelmoConverter carry error info.
  return riid == IID_IVelmoConverter ? S_OK : S_FALSE;
}

HRESULT ConverterObject::EnumConnectionPoints(com::IEnumConnectionPoints** out) {
  if (!out) return com::E_POINTER;
  // The event connection point is the only one the object offers.
  return com::CreateConnectionPointEnumerator({&events_}, out);
}

HRESULT ConverterObject::FindConnectionPoint(com::REFIID riid, com::IConnectionPoint** out) {
  return com::FindConnectionPointIn({&events_}, riid, out);
}

}  // namespace velmo::engine
