/*
 * Implements the file-manager extension object, which only offers menu entries and starts the
 * manager and never converts anything itself. Initialize copies the selected paths out of an
 * IVlmSelection. QueryContextMenu asks OfferedTargets which formats fit those paths and adds one
 * submenu entry per offered format. GetCommandString and InvokeCommand map a command offset or
 * verb back to a format, and InvokeCommand then starts the manager program from the installation
 * folder with the encoded paths. The menu and invoke steps read paths_ and selectionCount_, which
 * only Initialize fills, so Initialize must come first.
 */
#include "shellext/vlm_ext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/settings_keys.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shellext/app_path.h"
#include "shellext/handoff_writer.h"
#include "shellext/messages.h"
#include "shellext/targets.h"

namespace velmo::shellext {
namespace {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::E_OUTOFMEMORY;
using com::S_OK;

// The name of the process manager's program in the installation folder.
constexpr char kManagerProgram[] = "VelmoMgr";

// A missing key or an unreadable value leaves value at 0, so the answer is then false.
bool AllowReconvert() {
  uint32_t value = 0;
  const auto key = reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey);
  if (key) key->ReadNumber(settings::kAllowReconvert, value);
  return value != 0;
}

// Copies `text` with truncation into a buffer of `size` units, always terminated.
template <class Unit, class Text>
void CopyTruncated(const Text& text, Unit* buffer, uint32_t size) {
  // With no room, nothing is written, not even a terminator. Otherwise n is at most size - 1, so 7
  // units into size 4 copies 3 and puts the terminator at index 3.
  if (size == 0) return;
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = Unit{};
}

// Each char becomes one UTF-16 unit of the same value, which gives the right text only for ASCII
// input.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// This is a function-local static built on first call, so every object and launch shares one
// counter whatever the static initialisation order.
com::ModuleCount& ExtensionModule() {
  static com::ModuleCount module;
  return module;
}

HRESULT CVlmExt::AddPages(void*, intptr_t) { return E_NOTIMPL; }

HRESULT CVlmExt::ReplacePage(uint32_t, void*, intptr_t) { return E_NOTIMPL; }

HRESULT CVlmExt::Initialize(const char16_t*, IVlmSelection* data, void*) {
  if (data == nullptr) return E_FAIL;
  uint32_t count = 0;
  if (com::FAILED(data->GetCount(&count))) return E_FAIL;
  try {
    // The paths are gathered in a local vector and moved into paths_ only after every GetPath has
    // succeeded, so a failure leaves the previous selection untouched.
    std::vector<std::u16string> paths;
    paths.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string path;
      if (com::FAILED(data->GetPath(i, &path))) return E_FAIL;
      paths.push_back(std::move(path));
    }
    paths_ = std::move(paths);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  selectionCount_ = count;
  return S_OK;
}

HRESULT CVlmExt::QueryContextMenu(IVlmMenuBuilder* menu, uint32_t index, uint32_t firstCommand,
                                  uint32_t, uint32_t flags) {
  // Only a normal menu or an explorer's menu gets the entries.
  if ((flags & 0xF) != CMF_NORMAL && (flags & CMF_EXPLORE) == 0) return MenuResult(0);
  // OfferedTargets decides from the paths, their count and the reconvert setting. No value means
  // nothing fits, and then no entry is added.
  std::optional<TargetSet> offered;
  try {
    offered = OfferedTargets(paths_, selectionCount_, AllowReconvert());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!offered) return MenuResult(0);
  if (menu != nullptr) {
    std::vector<MenuEntry> entries;
    for (const FormatFacts& f : kFormats) {
      // Bit code - 1 stands for a format code, and the command id is firstCommand + code. The
      // offset the shell later passes back is therefore the code itself: with firstCommand 100 and
      // code 3 the id is 103 and the offset is 3.
      if (!offered->test(f.code - 1)) continue;
      entries.push_back({f.code - 1, firstCommand + f.code, f.menuText, f.verb, f.helpText});
    }
    menu->AddSubmenu(index, kSubmenuText, kMenuIcon, entries);
  }
  return MenuResult(kCommandSpan);
}

HRESULT CVlmExt::GetCommandString(uintptr_t offset, uint32_t kind, uint32_t*, char* buffer,
                                  uint32_t bufferSize) {
  // Validation kinds succeed before any offset is looked up. Any kind not listed below fails.
  if (kind == GCS_VALIDATEA || kind == GCS_VALIDATEW) return S_OK;
  if (kind != GCS_VERBA && kind != GCS_HELPTEXTA && kind != GCS_VERBW && kind != GCS_HELPTEXTW) {
    return E_FAIL;
  }
  const FormatFacts* target = TargetOfOffset(offset);
  if (target == nullptr) return E_INVALIDARG;
  if (buffer == nullptr) return E_INVALIDARG;
  const std::string_view text =
      kind == GCS_VERBA || kind == GCS_VERBW ? target->verb : target->helpText;
  if (kind == GCS_VERBW || kind == GCS_HELPTEXTW) {
    // For the W kinds the char buffer holds wide units and bufferSize counts them, so the buffer
    // is reinterpreted rather than filled byte by byte.
    CopyTruncated(Widen(text), reinterpret_cast<WideChar*>(buffer), bufferSize);
  } else {
    CopyTruncated(text, buffer, bufferSize);
  }
  return S_OK;
}

HRESULT CVlmExt::InvokeCommand(const CMINVOKECOMMANDINFO* info) {
  if (info == nullptr) return E_INVALIDARG;
  IVlmMessageSink* owner = info->owner;
  uint32_t type = 0;
  const auto verbValue = reinterpret_cast<uintptr_t>(info->verb);
  // A verb value up to 0xFFFF is a command offset, not a string pointer, and it equals the format
  // code set up in QueryContextMenu. A string verb goes through TypeOfVerb, where 0 means unknown.
  if (verbValue <= 0xFFFF) {
    type = static_cast<uint32_t>(verbValue);
  } else {
    type = TypeOfVerb(info->verb);
    if (type == 0) {
      ShowMessage(owner, Message::kUnknownVerb);
      return E_INVALIDARG;
    }
  }
  if (!IsValidFormat(type)) {
    ShowMessage(owner, Message::kUnknownCommand);
    return E_INVALIDARG;
  }
  try {
    const std::string folder = AppPath();
    if (folder.empty()) {
      ShowMessage(owner, Message::kNotInstalled);
      return E_FAIL;
    }
    size_t leftOut = 0;
    // leftOut receives how many paths HandOffBytes did not include. The manager still starts with
    // the rest, and the user is told only after a successful start.
    std::string bytes = HandOffBytes(type, paths_, &leftOut);
    switch (StartManagerWith(folder + kManagerProgram, std::move(bytes), &ExtensionModule())) {
      case LaunchResult::kPipeFailed:
        ShowMessage(owner, Message::kPipeFailed);
        return E_FAIL;
      case LaunchResult::kStartFailed:
        ShowMessage(owner, Message::kStartFailed);
        return E_FAIL;
      case LaunchResult::kCloseFailed:
        ShowMessage(owner, Message::kClosePipeFailed);
        return E_FAIL;
      case LaunchResult::kStarted:
        break;
    }
    if (leftOut > 0) ShowMessage(owner, Message::kLineFeedPathsLeftOut);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// If converting any path throws, the half-built object is released and the exception passes on, so
// a caller never receives a partial selection.
PathSelection* PathSelection::Create(const std::vector<std::string>& localPaths) {
  auto* selection = new PathSelection();
  try {
    for (const std::string& p : localPaths) selection->paths_.push_back(text::PathFromLocal(p));
  } catch (...) {
    selection->Release();
    throw;
  }
  return selection;
}

HRESULT PathSelection::GetCount(uint32_t* count) {
  if (count == nullptr) return com::E_POINTER;
  *count = static_cast<uint32_t>(paths_.size());
  return S_OK;
}

HRESULT PathSelection::GetPath(uint32_t index, std::u16string* out) {
  if (out == nullptr) return com::E_POINTER;
  if (index >= paths_.size()) return E_INVALIDARG;
  try {
    *out = paths_[index];
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace velmo::shellext
