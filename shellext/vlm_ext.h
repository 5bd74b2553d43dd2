// CVlmExt: the file manager's extension object. It collects the selection, offers the targets
// that fit it as a submenu, names its verbs and help texts, and on a choice starts the process
// manager with the hand-off. It converts nothing itself.
#pragma once

#include <string>
#include <vector>

#include "platform/com_object.h"
#include "shellext/shell_interfaces.h"

namespace velmo::shellext {

// The live objects and locks of the extension library.
com::ModuleCount& ExtensionModule();

class CVlmExt final : public com::Object<com::Facet<IShellPropSheetExt, IID_IShellPropSheetExt>,
                                         com::Facet<IContextMenu, IID_IContextMenu>,
                                         com::Facet<IShellExtInit, IID_IShellExtInit>> {
 public:
  CVlmExt() : Object(&ExtensionModule()) {}

  // IShellPropSheetExt: no property page is ever added.
  HRESULT AddPages(void* addPage, intptr_t param) override;
  HRESULT ReplacePage(uint32_t pageId, void* replaceWith, intptr_t param) override;

  // IContextMenu
  HRESULT QueryContextMenu(IVlmMenuBuilder* menu, uint32_t index, uint32_t firstCommand,
                           uint32_t lastCommand, uint32_t flags) override;
  HRESULT InvokeCommand(const CMINVOKECOMMANDINFO* info) override;
  HRESULT GetCommandString(uintptr_t offset, uint32_t kind, uint32_t* reserved, char* buffer,
                           uint32_t bufferSize) override;

  // IShellExtInit
  HRESULT Initialize(const char16_t* folder, IVlmSelection* data, void* programKey) override;

 private:
  ~CVlmExt() override = default;

  uint32_t selectionCount_ = 0;
  std::vector<std::u16string> paths_;
};

// A data object over a list of paths, for adapters to hand their selection to Initialize.
// Paths arrive as the file system's bytes; a name that is not valid UTF-8 travels losslessly
// (each undecodable byte as its lone UTF-16 unit) and reaches the manager unchanged.
class PathSelection final : public com::Object<com::Facet<IVlmSelection, IID_IVlmSelection>> {
 public:
  static PathSelection* Create(const std::vector<std::string>& localPaths);
  HRESULT GetCount(uint32_t* count) override;
  HRESULT GetPath(uint32_t index, std::u16string* out) override;

 private:
  PathSelection() = default;
  ~PathSelection() override = default;
  std::vector<std::u16string> paths_;
};

}  // namespace velmo::shellext
