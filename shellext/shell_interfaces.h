// The interfaces of the file-manager extension object and the two small interfaces every
// file-manager adapter implements: the menu it renders and the way it shows a message.
//
// An adapter's whole job:
//   1. turn the file manager's selection into local paths and hand them to Initialize
//      (PathSelection below is the data object for that);
//   2. call QueryContextMenu with its own IVlmMenuBuilder, which receives at most one submenu
//      with its entries (text, verb, command identifier) and renders it;
//   3. on activation call InvokeCommand with the entry's command offset, and its own
//      IVlmMessageSink as the owner of any message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace velmo::shellext {

using com::HRESULT;
using com::IUnknown;
using com::REFIID;

// ---- What an adapter implements ---------------------------------------------------------

// One entry of the submenu.
struct MenuEntry {
  uint32_t position = 0;   // index in the submenu
  uint32_t commandId = 0;  // first command identifier + command offset
  std::string_view text;   // "Convert to FLAC (Lossless)..."
  std::string_view verb;   // "toflac"
  std::string_view help;   // the entry's help text (a tooltip, where the file manager has one)
};

// The file manager's context menu as an adapter renders it.
class IVlmMenuBuilder {
 public:
  // Inserts a submenu titled `title` at `index` of the file manager's menu, holding `entries`
  // in position order; `icon` names the icon to show on the submenu and its entries (an icon
  // theme name). False when the file manager could not take it.
  virtual bool AddSubmenu(uint32_t index, std::string_view title, std::string_view icon,
                          std::span<const MenuEntry> entries) = 0;

 protected:
  ~IVlmMenuBuilder() = default;
};

// Shows one message to the user: modal, owned by the file manager's window, error icon.
class IVlmMessageSink {
 public:
  virtual void ShowError(std::string_view caption, std::string_view text) = 0;

 protected:
  ~IVlmMessageSink() = default;
};

// ---- The selection --------------------------------------------------------------------

// The data object Initialize reads the selection from: a count and the paths in order.
struct IVlmSelection : IUnknown {
  virtual HRESULT GetCount(uint32_t* count) = 0;
  // Copies path `index` (UTF-16, without terminator) into `out`.
  virtual HRESULT GetPath(uint32_t index, std::u16string* out) = 0;

 protected:
  ~IVlmSelection() = default;
};

// ---- The extension object's interfaces ---------------------------------------------------

// Flags of QueryContextMenu (the low four bits describe the kind of menu asked for).
inline constexpr uint32_t CMF_NORMAL = 0x0;
inline constexpr uint32_t CMF_DEFAULTONLY = 0x1;
inline constexpr uint32_t CMF_VERBSONLY = 0x2;
inline constexpr uint32_t CMF_EXPLORE = 0x4;

// Kinds of GetCommandString.
inline constexpr uint32_t GCS_VERBA = 0;
inline constexpr uint32_t GCS_HELPTEXTA = 1;
inline constexpr uint32_t GCS_VALIDATEA = 2;
inline constexpr uint32_t GCS_VERBW = 4;
inline constexpr uint32_t GCS_HELPTEXTW = 5;
inline constexpr uint32_t GCS_VALIDATEW = 6;

// The success status QueryContextMenu returns: severity success, code = `code`.
constexpr HRESULT MenuResult(uint16_t code) { return static_cast<HRESULT>(code); }

// The invocation record of InvokeCommand. `verb` is either a command offset (a value of 16 bits
// or less cast to a pointer) or a verb text.
struct CMINVOKECOMMANDINFO {
  uint32_t cbSize = sizeof(CMINVOKECOMMANDINFO);
  uint32_t fMask = 0;
  IVlmMessageSink* owner = nullptr;  // shows the messages; null: standard error
  const char* verb = nullptr;
};

// The verb field of an invocation record for a command offset.
inline const char* VerbFromOffset(uint32_t offset) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(offset));
}

struct IShellPropSheetExt : IUnknown {
  virtual HRESULT AddPages(void* addPage, intptr_t param) = 0;
  virtual HRESULT ReplacePage(uint32_t pageId, void* replaceWith, intptr_t param) = 0;

 protected:
  ~IShellPropSheetExt() = default;
};

struct IContextMenu : IUnknown {
  virtual HRESULT QueryContextMenu(IVlmMenuBuilder* menu, uint32_t index, uint32_t firstCommand,
                                   uint32_t lastCommand, uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) = 0;
  virtual HRESULT GetCommandString(uintptr_t offset, uint32_t kind, uint32_t* reserved,
                                   char* buffer, uint32_t bufferSize) = 0;

 protected:
  ~IContextMenu() = default;
};

struct IShellExtInit : IUnknown {
  virtual HRESULT Initialize(const char16_t* folder, IVlmSelection* data, void* programKey) = 0;

 protected:
  ~IShellExtInit() = default;
};

inline constexpr com::IID IID_IShellPropSheetExt{
    0x000214E9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr com::IID IID_IContextMenu{
    0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr com::IID IID_IShellExtInit{
    0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr com::IID IID_IVlmSelection{
    0x5E1A7C41, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::CLSID CLSID_VlmExt{
    0x5E1A7C40, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};

// The wide-character GetCommandString kinds write UTF-16 units into the buffer, whose size is
// then counted in units.
using WideChar = char16_t;

}  // namespace velmo::shellext
