// Dolphin's menu entry for the converter: a KIO file-item action plugin (Qt 5, as Dolphin is)
// over the extension core. It turns the selection into local paths, lets the core decide which
// targets fit, shows them as the submenu "Convert audio file(s)..." and hands the chosen one
// back to the core, which starts the process manager.
//
// The core is plain C++; nothing of Qt 6 (which the rest of the converter uses) may be linked
// here, because Dolphin loads this library into its Qt 5 process.
#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KPluginFactory>
#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "shellext/desktop_message_sink.h"
#include "shellext/shell_interfaces.h"
#include "shellext/vlm_ext.h"

namespace {

using velmo::shellext::IContextMenu;

// The extension object behind one menu; released when the last action using it is gone.
using ExtensionHandle = std::shared_ptr<IContextMenu>;

// The file-system path of a local item as bytes, or empty for other items (trash:/, network
// folders). A file URL carries a name that is not UTF-8 percent-encoded byte for byte, so its
// bytes are taken from the encoded form; Qt's decoded form would have replaced them.
std::string LocalPath(const KFileItem& item) {
  const QUrl url = item.url();
  if (url.isLocalFile()) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  }
  // Items of other schemes that name a local file (desktop:/, for instance).
  const QString local = item.localPath();
  return local.isEmpty() ? std::string() : QFile::encodeName(local).toStdString();
}

std::vector<std::string> LocalPaths(const KFileItemList& items) {
  std::vector<std::string> paths;
  for (const KFileItem& item : items) {
    std::string path = LocalPath(item);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// A new extension object initialised with `paths`, or null.
ExtensionHandle CreateExtension(const std::vector<std::string>& paths) {
  namespace shellext = velmo::shellext;
  IContextMenu* menu = nullptr;
  if (velmo::com::FAILED(velmo::com::CreateInstance<shellext::CVlmExt>(
          nullptr, shellext::IID_IContextMenu, reinterpret_cast<void**>(&menu)))) {
    return nullptr;
  }
  ExtensionHandle handle(menu, [](IContextMenu* m) { m->Release(); });
  shellext::IShellExtInit* init = nullptr;
  if (velmo::com::FAILED(
          menu->QueryInterface(shellext::IID_IShellExtInit, reinterpret_cast<void**>(&init)))) {
    return nullptr;
  }
  shellext::PathSelection* selection = shellext::PathSelection::Create(paths);
  const velmo::com::HRESULT hr = init->Initialize(nullptr, selection, nullptr);
  selection->Release();
  init->Release();
  return velmo::com::SUCCEEDED(hr) ? handle : nullptr;
}

// Renders the core's submenu as one action with a Qt submenu; each entry, when chosen, hands
// its command offset back to the extension.
class SubmenuBuilder final : public velmo::shellext::IVlmMenuBuilder {
 public:
  SubmenuBuilder(ExtensionHandle extension, uint32_t firstCommand, QWidget* parentWidget,
                 QObject* owner)
      : extension_(std::move(extension)),
        firstCommand_(firstCommand),
        parentWidget_(parentWidget),
        owner_(owner) {}

  bool AddSubmenu(uint32_t, std::string_view title, std::string_view icon,
                  std::span<const velmo::shellext::MenuEntry> entries) override {
    auto* menu = new QMenu(parentWidget_);
    for (const velmo::shellext::MenuEntry& entry : entries) {
      QAction* action = menu->addAction(Text(entry.text));
      action->setToolTip(Text(entry.help));
      action->setStatusTip(Text(entry.help));
      const uint32_t offset = entry.commandId - firstCommand_;
      QObject::connect(action, &QAction::triggered, menu,
                       [extension = extension_, offset] { Invoke(*extension, offset); });
    }
    root_ = new QAction(QIcon::fromTheme(Text(icon)), Text(title), owner_);
    root_->setMenu(menu);
    // The submenu has a widget parent only inside a window; either way it goes with its entry.
    QObject::connect(root_, &QObject::destroyed, menu, &QObject::deleteLater);
    return true;
  }

  // The action carrying the submenu, or null when the core offered none.
  QAction* root() const { return root_; }

 private:
  static QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
  }

  static void Invoke(IContextMenu& extension, uint32_t offset) {
    velmo::shellext::DesktopMessageSink sink;
    velmo::shellext::CMINVOKECOMMANDINFO info;
    info.owner = &sink;
    info.verb = velmo::shellext::VerbFromOffset(offset);
    extension.InvokeCommand(&info);  // failures were shown to the user through the sink
  }

  ExtensionHandle extension_;
  uint32_t firstCommand_;
  QWidget* parentWidget_;
  QObject* owner_;
  QAction* root_ = nullptr;
};

class VelmoraFileItemAction final : public KAbstractFileItemActionPlugin {
  Q_OBJECT

 public:
  VelmoraFileItemAction(QObject* parent, const QVariantList&)
      : KAbstractFileItemActionPlugin(parent) {}

  QList<QAction*> actions(const KFileItemListProperties& selection,
                          QWidget* parentWidget) override {
    try {
      const std::vector<std::string> paths = LocalPaths(selection.items());
      if (paths.empty()) return {};
      ExtensionHandle extension = CreateExtension(paths);
      if (!extension) return {};
      constexpr uint32_t kFirstCommand = 1;
      QObject* owner = parentWidget != nullptr ? static_cast<QObject*>(parentWidget) : this;
      SubmenuBuilder builder(extension, kFirstCommand, parentWidget, owner);
      extension->QueryContextMenu(&builder, 0, kFirstCommand, kFirstCommand + 0xFF,
                                  velmo::shellext::CMF_NORMAL);
      if (builder.root() == nullptr) return {};
      return {builder.root()};
    } catch (...) {
      // Out of memory while building the menu: Dolphin shows its menu without ours.
      return {};
    }
  }
};

}  // namespace

K_PLUGIN_CLASS_WITH_JSON(VelmoraFileItemAction, "velmora_file_item_action.json")

#include "velmora_file_item_action.moc"
