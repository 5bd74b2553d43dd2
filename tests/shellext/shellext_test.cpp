// The file-manager extension's core: which targets the menu offers for a selection, its verbs
// and help texts, the hand-off bytes a stand-in manager receives, the messages, and the
// registration entries.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/settings_keys.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shellext/desktop_message_sink.h"
#include "shellext/messages.h"
#include "shellext/shell_interfaces.h"
#include "shellext/vlm_ext.h"
#include "tests/shellext/standin.h"

namespace velmo::shellext {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::S_OK;

// Records the submenu the extension asks for.
class RecordingMenu final : public IVlmMenuBuilder {
 public:
  // Records each call instead of building a menu. It counts the calls, so a test can demand
  // exactly one submenu or none. It keeps the last call's index, title and icon, and appends every
  // entry's verb, position, command id and text in the order given. Returning true reports the
  // submenu as added.
  bool AddSubmenu(uint32_t index, std::string_view title, std::string_view icon,
                  std::span<const MenuEntry> entries) override {
    ++submenus;
    this->index = index;
    this->title = title;
    this->icon = icon;
    // Verbs are joined by single spaces, so the result compares directly with strings such as
    // kAll. For example, entries towav then towma give "towav towma".
    for (const MenuEntry& e : entries) {
      verbs += (verbs.empty() ? "" : " ") + std::string(e.verb);
      positions.push_back(e.position);
      ids.push_back(e.commandId);
      texts.emplace_back(e.text);
    }
    return true;
  }
  // Defaults of zero and empty let a test tell that AddSubmenu was never called, as in the cases
  // that expect no submenu.
  int submenus = 0;
  uint32_t index = 0;
  std::string title, icon, verbs;
  std::vector<uint32_t> positions, ids;
  std::vector<std::string> texts;
};

// Stands in for the owner that shows messages. It keeps every caption and text pair, so a test can
// count the messages and compare their exact wording.
class RecordingSink final : public IVlmMessageSink {
 public:
  void ShowError(std::string_view caption, std::string_view text) override {
    captions.emplace_back(caption);
    messages.emplace_back(text);
  }
  std::vector<std::string> captions, messages;
};

// Owns the selection object that PathSelection::Create returns and releases it once on
// destruction.
class Selection {
 public:
  explicit Selection(const std::vector<std::string>& paths)
      : data_(PathSelection::Create(paths)) {}
  ~Selection() { data_->Release(); }
  IVlmSelection* get() { return data_; }

 private:
  PathSelection* data_;
};

// One extension object, initialised with a selection.
class Extension {
 public:
  // Creates the extension for IContextMenu, then queries IShellExtInit from the same object and
  // initialises it with the selection. The Selection wrapper is destroyed when the constructor
  // returns, so every later call works only from what Initialize kept.
  explicit Extension(const std::vector<std::string>& paths) {
    EXPECT_EQ(com::CreateInstance<CVlmExt>(nullptr, IID_IContextMenu,
                                           reinterpret_cast<void**>(&menu_)),
              S_OK);
    IShellExtInit* init = nullptr;
    EXPECT_EQ(menu_->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    Selection selection(paths);
    EXPECT_EQ(init->Initialize(nullptr, selection.get(), nullptr), S_OK);
    // Only menu_ keeps a reference after this, and the destructor releases it.
    init->Release();
  }
  ~Extension() { menu_->Release(); }
  // Lets tests call IContextMenu methods directly, as in ext->QueryContextMenu(...).
  IContextMenu* operator->() { return menu_; }
  // InvokeCommand with `verb` (text, or VerbFromOffset) and `owner` showing the messages.
  HRESULT Invoke(const char* verb, IVlmMessageSink* owner = nullptr) {
    // Only the owner and the verb are filled in. The verb is either a text such as "towma" or
    // whatever VerbFromOffset gives for a command offset.
    CMINVOKECOMMANDINFO info;
    info.owner = owner;
    info.verb = verb;
    return menu_->InvokeCommand(&info);
  }

 private:
  IContextMenu* menu_ = nullptr;
};

// Writes the reconvert setting as a number under the converter key for the current user. ASSERT
// stops the calling test if the key cannot be created or written.
void SetAllowReconvert(uint32_t value) {
  auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteNumber(settings::kAllowReconvert, value));
}

class ShellExtTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder of one-byte files plus an "album" folder. The names include an
  // upper-case extension (song.MP3) and a name whose byte 0xE9 is not valid UTF-8.
  void SetUp() override {
    root_ = TestFolder() + "/selection/";
    fs::create_directories(root_ + "album");
    for (const char* name : {"song.MP3", "a.mp3", "b.mp3", "c.wav", "notes.txt", "d.flac",
                           "caf\xE9.mp3"}) {
      std::ofstream(root_ + name) << "x";
    }
    // Resets the setting, so a test that changed it cannot leak reconverting into the next one.
    SetAllowReconvert(0);
  }
  std::string Path(const std::string& name) const {
    // Empty and absolute names pass through unchanged, so cases can mix "/" and missing mounts
    // with folder-relative names. For example, "a.mp3" becomes root_ + "a.mp3", while "/" stays
    // "/".
    return name.empty() || name[0] == '/' ? name : root_ + name;
  }
  std::vector<std::string> Paths(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(Path(n));
    return out;
  }
  std::string root_;
};

// ---- Menu rules -------------------------------------------------------------------------

struct MenuCase {
  const char* name;
  std::vector<std::string> paths;  // relative to the selection folder, or absolute
  uint32_t allowReconvert;
  // Passed as the flags argument of QueryContextMenu; several cases vary only this.
  uint32_t flags;
  const char* offered;  // verbs in menu order; null: no submenu at all
};

// All six verbs in menu order. Cases whose audio is only MP3 (with reconverting off) expect this
// list without tomp3.
constexpr const char* kAll = "towav tomp3 towma toogg toape toflac";

// The table checks which targets appear. A selection's own format is dropped unless reconverting
// is allowed or another format is present. Non-audio, missing paths, an empty selection and some
// flag combinations give no submenu.
TEST_F(ShellExtTest, MenuOffersTheTargetsThatFitTheSelection) {
  const MenuCase cases[] = {
      {"one MP3", {"song.MP3"}, 0, CMF_NORMAL, "towav towma toogg toape toflac"},
      {"one MP3, reconverting allowed", {"song.MP3"}, 1, CMF_NORMAL, kAll},
      {"two MP3s", {"a.mp3", "b.mp3"}, 0, CMF_NORMAL, "towav towma toogg toape toflac"},
      {"MP3 and WAV", {"a.mp3", "c.wav"}, 0, CMF_NORMAL, kAll},
      {"MP3 and folder", {"a.mp3", "album"}, 0, CMF_NORMAL, kAll},
      {"text file alone", {"notes.txt"}, 0, CMF_NORMAL, nullptr},
      {"text file alone, reconverting allowed", {"notes.txt"}, 1, CMF_NORMAL, nullptr},
      {"only non-audio files", {"notes.txt", "album/../notes.txt"}, 0, CMF_NORMAL, nullptr},
      {"text file and MP3", {"notes.txt", "a.mp3"}, 0, CMF_NORMAL, "towav towma toogg toape toflac"},
      {"a folder", {"album"}, 0, CMF_NORMAL, kAll},
      {"the root file system", {"/"}, 0, CMF_NORMAL, kAll},
      {"a mount that does not exist", {"/velmora-no-such-mount/"}, 0, CMF_NORMAL, nullptr},
      {"an MP3 that does not exist", {"gone.mp3"}, 0, CMF_NORMAL, nullptr},
      {"MP3 whose name is not UTF-8", {"caf\xE9.mp3"}, 0, CMF_NORMAL,
       "towav towma toogg toape toflac"},
      {"FLAC, upper-case search", {"d.flac"}, 0, CMF_NORMAL, "towav tomp3 towma toogg toape"},
      {"default verb only", {"a.mp3"}, 0, CMF_DEFAULTONLY, nullptr},
      {"verbs only", {"a.mp3"}, 0, CMF_VERBSONLY, nullptr},
      {"verbs only with the explore bit", {"a.mp3"}, 0, CMF_VERBSONLY | CMF_EXPLORE,
       "towav towma toogg toape toflac"},
      {"empty selection", {}, 0, CMF_NORMAL, nullptr},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting is written before the extension is created and initialised for the case.
    SetAllowReconvert(c.allowReconvert);
    Extension ext(Paths(c.paths));
    RecordingMenu menu;
    // Inserts at index 3, with command ids from 100 to 200. Both the result and the recorded index
    // are checked against these values.
    const HRESULT hr = ext->QueryContextMenu(&menu, 3, 100, 200, c.flags);
    if (c.offered == nullptr) {
      EXPECT_EQ(hr, MenuResult(0));
      EXPECT_EQ(menu.submenus, 0);
      continue;
    }
    // Every case that offers a submenu expects MenuResult(7), whether five or six entries were
    // listed.
    EXPECT_EQ(hr, MenuResult(7));
    ASSERT_EQ(menu.submenus, 1);
    EXPECT_EQ(menu.verbs, c.offered);
    EXPECT_EQ(menu.title, "Convert audio file(s)...");
    EXPECT_EQ(menu.index, 3u);
  }
}

// A single MP3 drops tomp3, so positions skip 1. Each command id is the first id plus the
// position: 100 + 1 = 101 for towav, 100 + 3 = 103 for towma, and so on up to 106.
TEST_F(ShellExtTest, EntriesSitAtTheirTypesPositionAndCommandOffset) {
  Extension ext(Paths({"a.mp3"}));
  RecordingMenu menu;
  ASSERT_EQ(ext->QueryContextMenu(&menu, 0, 100, 101, CMF_NORMAL), MenuResult(7));
  EXPECT_EQ(menu.positions, (std::vector<uint32_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(menu.ids, (std::vector<uint32_t>{101, 103, 104, 105, 106}));
  EXPECT_EQ(menu.texts, (std::vector<std::string>{"Convert to WAV...", "Convert to WMA...",
                                                   "Convert to OGG...", "Convert to APE (Lossless)...",
                                                   "Convert to FLAC (Lossless)..."}));
}

// ---- Verbs and help texts ----------------------------------------------------------------

TEST_F(ShellExtTest, CommandStringsNameVerbsAndHelpTexts) {
  Extension ext(Paths({"a.mp3"}));
  // Narrow texts go into a char buffer; the size argument is its length in chars.
  char narrow[80];
  // The command offsets used here run 1 to 6, in menu order; offset 3 is towma.
  ASSERT_EQ(ext->GetCommandString(3, GCS_VERBA, nullptr, narrow, sizeof narrow), S_OK);
  EXPECT_STREQ(narrow, "towma");
  ASSERT_EQ(ext->GetCommandString(6, GCS_HELPTEXTA, nullptr, narrow, sizeof narrow), S_OK);
  EXPECT_STREQ(narrow, "Convert file(s) to FLAC (Free Lossless Audio Coding) Audio Format...");
  // A buffer of 4 holds three characters plus the terminator, so "towav" arrives as "tow".
  ASSERT_EQ(ext->GetCommandString(1, GCS_VERBA, nullptr, narrow, 4), S_OK);
  EXPECT_STREQ(narrow, "tow");  // truncated to the buffer

  char16_t wide[80];
  // The wide buffer is passed as char*, with 80 as its size in UTF-16 units.
  ASSERT_EQ(ext->GetCommandString(5, GCS_VERBW, nullptr, reinterpret_cast<char*>(wide), 80), S_OK);
  EXPECT_EQ(std::u16string(wide), u"toape");
  ASSERT_EQ(ext->GetCommandString(2, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 80),
            S_OK);
  EXPECT_EQ(std::u16string(wide), u"Convert file(s) to MPEG Layer-3 format (MP3)...");

  // Offsets 0 and 7 fall outside 1 to 6 and are refused with E_INVALIDARG.
  EXPECT_EQ(ext->GetCommandString(0, GCS_VERBA, nullptr, narrow, sizeof narrow), E_INVALIDARG);
  EXPECT_EQ(ext->GetCommandString(7, GCS_HELPTEXTW, nullptr, narrow, sizeof narrow), E_INVALIDARG);
  // Validation answers S_OK even for offset 99, with no buffer.
  EXPECT_EQ(ext->GetCommandString(99, GCS_VALIDATEA, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(ext->GetCommandString(99, GCS_VALIDATEW, nullptr, nullptr, 0), S_OK);
  // A string type of 3 is none of the types used above and gives E_FAIL.
  EXPECT_EQ(ext->GetCommandString(1, 3, nullptr, narrow, sizeof narrow), E_FAIL);
}

// The property-sheet interface adds no pages. IUnknown must come back as the very same pointer as
// the sheet interface. Initialize with no selection fails.
TEST_F(ShellExtTest, PropertySheetAddsNothingAndInterfacesAnswerInOrder) {
  Extension ext(Paths({"a.mp3"}));
  IShellPropSheetExt* sheet = nullptr;
  ASSERT_EQ(ext->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet)), S_OK);
  EXPECT_EQ(sheet->AddPages(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(sheet->ReplacePage(0, nullptr, 0), E_NOTIMPL);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(ext->QueryInterface(com::IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(sheet));
  unknown->Release();
  sheet->Release();

  IShellExtInit* init = nullptr;
  ASSERT_EQ(ext->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_FAIL);
  init->Release();
}

// ---- Invocation and the hand-off ---------------------------------------------------------

TEST_F(ShellExtTest, FlacForTwoPathsHandsOffTheExactBytes) {
  StandIn manager("flac");
  Extension ext({"/music/a.wav", "/media/m"});
  RecordingSink sink;
  // Offset 6 is toflac, so the first line of the hand-off is "6".
  ASSERT_EQ(ext.Invoke(VerbFromOffset(6), &sink), S_OK);
  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  constexpr char kBytes[] =
      "6\0\n\0/\0m\0u\0s\0i\0c\0/\0a\0.\0w\0a\0v\0\n\0/\0m\0e\0d\0i\0a\0/\0m\0\n\0";
  // The literal's own terminating NUL is dropped with sizeof - 1. That leaves 24 UTF-16LE units:
  // "6\n" (2), "/music/a.wav\n" (13) and "/media/m\n" (9). That makes 48 bytes.
  const std::string expected(kBytes, sizeof kBytes - 1);
  ASSERT_EQ(expected.size(), 48u);
  EXPECT_EQ(*bytes, expected);
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ShellExtTest, NamesThatAreNotUtf8ReachTheManagerUnchanged) {
  StandIn manager("latin1");
  Extension ext({"/m/caf\xE9.mp3"});
  ASSERT_EQ(ext.Invoke(VerbFromOffset(6)), S_OK);
  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  // The byte 0xE9 travels as the lone unit U+DCE9, which the manager turns back into it.
  EXPECT_EQ(*bytes, Le("6\n/m/caf") + std::string("\xE9\xDC", 2) + Le(".mp3\n"));
}

// Verb text is matched without regard to case. Each spelling must select towma, whose offset 3
// starts the hand-off.
TEST_F(ShellExtTest, VerbTextSelectsItsTypeInAnyCase) {
  for (const char* verb : {"TOWMA", "ToWma", "towma"}) {
    SCOPED_TRACE(verb);
    StandIn manager("verb");
    // A UTF-8 name here, unlike the 0xE9 byte in the test above.
    Extension ext({"/x/é.mp3"});
    ASSERT_EQ(ext.Invoke(verb), S_OK);
    const std::optional<std::string> bytes = manager.HandOff();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, Le("3\n/x/é.mp3\n"));
  }
}

TEST_F(ShellExtTest, ManagerInheritsNothingButItsInput) {
  StandIn manager("fds");
  // A descriptor the host opened without close-on-exec stays with the host.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  Extension ext({"/m/a.wav"});
  ASSERT_EQ(ext.Invoke(VerbFromOffset(2)), S_OK);
  ASSERT_TRUE(manager.HandOff());
  close(leaky);
  // The manager reports its open descriptors one per line; only standard input, output and error
  // are allowed.
  EXPECT_EQ(manager.Descriptors(), "0\n1\n2\n");
}

// Children of this process that have ended but were never collected.
int Zombies() {
  int count = 0;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    // The command name sits in parentheses and can itself hold spaces or ')'. Searching from the
    // end finds the real closing parenthesis. Entries without one are skipped.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Skips ") " to reach the state field, followed by the parent's pid.
    std::istringstream fields(stat.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (state == "Z" && parent == self) ++count;
  }
  return count;
}

// 4000 paths of about 54 units each, at two bytes per unit, make roughly 430 KB. That is far more
// than a pipe buffer holds. The invocation must return while the manager still reads, and the
// whole stream must still arrive intact.
TEST_F(ShellExtTest, LongHandOffArrivesWholeWithoutBlockingAndLeavesNoZombie) {
  StandIn manager("long");
  std::vector<std::string> paths;
  std::string expected = "4\n";
  for (int i = 0; i < 4000; ++i) {
    paths.push_back("/music/a rather long folder name/track number " + std::to_string(i) + ".wav");
    expected += paths.back() + "\n";
  }
  Extension ext(paths);
  ASSERT_EQ(ext.Invoke(VerbFromOffset(4)), S_OK);
  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, Le(expected));
  int zombies = -1;
  // Polls up to 500 times, 10 ms apart (about 5 s), until no uncollected child is left.
  for (int i = 0; i < 500 && zombies != 0; ++i) {
    zombies = Zombies();
    if (zombies != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(zombies, 0);
  // Waits the same way for the module's object count to drop back to one.
  for (int i = 0; i < 500 && ExtensionModule().Count() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ExtensionModule().Count(), 1);  // only the object itself; the writer has finished
}

// The hand-off separates paths by line feeds, so paths containing one are dropped. Two such paths
// still produce a single message, and the remaining path is handed off under offset 2.
TEST_F(ShellExtTest, PathsHoldingALineFeedAreLeftOutWithOneMessage) {
  StandIn manager("linefeed");
  Extension ext({"/m/a\nb.wav", "/m/c.wav", "/m/d\n.wav"});
  RecordingSink sink;
  ASSERT_EQ(ext.Invoke(VerbFromOffset(2), &sink), S_OK);
  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, Le("2\n/m/c.wav\n"));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.captions[0], "Velmora Audio Converter");
}

struct FailureCase {
  const char* name;
  const char* verb;         // or null: offset below
  uint32_t offset;
  const char* appPath;      // null: leave the stand-in's folder
  HRESULT result;
  const char* message;
};

// Unrecognised verbs and offsets outside 1 to 6 answer E_INVALIDARG. An empty installation folder,
// or one without the manager, answers E_FAIL. Every case must show exactly one message with the
// fixed caption.
TEST_F(ShellExtTest, FailuresShowTheirMessageAndAnswerTheirStatus) {
  const std::string missing = TestFolder() + "/no-manager-here";
  fs::create_directories(missing);
  const FailureCase cases[] = {
      {"unknown verb", "toaiff", 0, nullptr, E_INVALIDARG,
       "Internal error #1296. Windows Explorer passed unrecognized argument."},
      {"offset 0", nullptr, 0, nullptr, E_INVALIDARG,
       "Internal error #1300. Windows Explorer passed unrecognized command."},
      {"offset 7", nullptr, 7, nullptr, E_INVALIDARG,
       "Internal error #1300. Windows Explorer passed unrecognized command."},
      {"no installation folder", nullptr, 2, "", E_FAIL,
       "Internal error #1302. Cannot start engine. Velmora Audio Converter is incorrectly "
       "installed."},
      {"manager missing", nullptr, 2, missing.c_str(), E_FAIL,
       "Internal error #1304: Create process failed"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn manager("failures");
    if (c.appPath) SetAppPath(c.appPath);
    Extension ext({"/m/a.wav"});
    RecordingSink sink;
    EXPECT_EQ(ext.Invoke(c.verb ? c.verb : VerbFromOffset(c.offset), &sink), c.result);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], c.message);
    EXPECT_EQ(sink.captions[0], "Velmora Audio Converter");
  }
}

// Texts are compared byte for byte. The trailing "\n" on some of them belongs to the expected
// text.
TEST(ShellExtMessages, TextsAreKeptExactly) {
  const std::pair<Message, const char*> texts[] = {
      {Message::kUnknownVerb, "Internal error #1296. Windows Explorer passed unrecognized argument."},
      {Message::kUnknownCommand, "Internal error #1300. Windows Explorer passed unrecognized command."},
      {Message::kNotInstalled,
       "Internal error #1302. Cannot start engine. Velmora Audio Converter is incorrectly installed."},
      {Message::kPipeFailed, "Internal error #1301: Stdin pipe creation failed\n"},
      {Message::kRedirectFailed, "Internal error #1302: Redirecting Stdin failed"},
      {Message::kDuplicateFailed, "Internal error #1303: DuplicateHandle failed"},
      {Message::kStartFailed, "Internal error #1304: Create process failed"},
      {Message::kRestoreFailed, "Internal error #1305: Re-redirecting Stdin failed\n"},
      {Message::kClosePipeFailed, "Internal error #1306: Close pipe failed\n"},
  };
  for (const auto& [message, text] : texts) EXPECT_EQ(MessageText(message), text);
}

// With no owner, the message is written to standard error as "caption: text" and a line feed.
TEST(ShellExtMessages, WithoutAnOwnerTheMessageGoesToStandardError) {
  testing::internal::CaptureStderr();
  ShowMessage(nullptr, Message::kStartFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora Audio Converter: Internal error #1304: Create process failed\n");
}

// ---- The desktop message box ------------------------------------------------------------

TEST_F(ShellExtTest, DesktopSinkStartsTheMessageProgramWithoutWaitingForIt) {
  StandIn installation("desktop-sink");
  MessageProgram program(installation);
  DesktopMessageSink sink;
  sink.ShowError("Velmora Audio Converter", "Internal error #1306: Close pipe failed\n");

  // The record's first line holds the message program's process id. The caption and text follow on
  // later lines.
  const std::string record = program.Record();
  ASSERT_FALSE(record.empty());
  const size_t firstLine = record.find('\n');
  EXPECT_EQ(record.substr(firstLine + 1),
            "Velmora Audio Converter\nInternal error #1306: Close pipe failed\n\n");
  // ShowError has returned while the box is still up: the file manager does not wait for it.
  const pid_t pid = std::stoi(record.substr(0, firstLine));
  // Signal 0 only checks that the process still exists. This shows that ShowError returned while
  // the box was still open.
  EXPECT_EQ(kill(pid, 0), 0);

  // Once closed, the program is collected: no zombie is left behind.
  program.Release();
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_EQ(Zombies(), 0);
}

TEST_F(ShellExtTest, ExtensionMessagesReachTheDesktopSink) {
  StandIn installation("desktop-sink-ext");
  MessageProgram program(installation);
  DesktopMessageSink sink;
  // An unknown verb produces a message, which must travel through DesktopMessageSink to the
  // message program.
  Extension ext({Path("a.mp3")});
  EXPECT_EQ(ext.Invoke("toaiff", &sink), E_INVALIDARG);
  const std::string record = program.Record();
  EXPECT_EQ(record.substr(record.find('\n') + 1),
            "Velmora Audio Converter\n"
            "Internal error #1296. Windows Explorer passed unrecognized argument.\n");
}

TEST_F(ShellExtTest, DesktopSinkFallsBackToStandardErrorWhenNoBoxCanBeShown) {
  StandIn installation("desktop-sink-none");  // a folder without the message program
  // Both an empty installation folder and a folder without the message program must fall back to
  // the stderr form.
  for (const std::string& appPath : {std::string(), installation.folder()}) {
    SCOPED_TRACE(appPath);
    SetAppPath(appPath);
    testing::internal::CaptureStderr();
    DesktopMessageSink().ShowError("Velmora Audio Converter",
                                   "Internal error #1304: Create process failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Velmora Audio Converter: Internal error #1304: Create process failed\n");
  }
}

// ---- Registration ------------------------------------------------------------------------

std::optional<std::string> DefaultValue(reg::Hive hive, const std::string& path) {
  // Reads the key's unnamed value. A missing key or value gives nullopt, which a test tells apart
  // from an empty string.
  const auto key = reg::Key::Open(hive, path);
  std::string value;
  if (!key || !key->ReadText("", value)) return std::nullopt;
  return value;
}

// Registers with the tool in silent mode, checks every entry, then unregisters. The hooks are
// three classes times two handler kinds, which makes six keys.
TEST(ShellExtRegistration, RegsvrWritesAndRemovesTheEntries) {
  const std::string clsid = "{5E1A7C40-3B44-4D1E-9A6B-21C0F3D8E701}";
  const std::string approved =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved\\" + clsid;
  std::vector<std::string> hooks;
  for (const char* cls : {"*", "Directory", "Drive"}) {
    for (const char* kind : {"ContextMenuHandlers", "PropertySheetHandlers"}) {
      hooks.push_back(std::string(cls) + "\\shellex\\" + kind + "\\" + clsid);
    }
  }
  // A neighbour under the same levels that unregistration must keep.
  ASSERT_TRUE(reg::Key::Create(reg::Hive::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Other"));

  // The server path must be the canonical path of the library, not the relative build path it was
  // given.
  ASSERT_EQ(platform::SpawnAndWait(VELMO_REGSVR, {"-s", VELMO_EXTENSION_LIBRARY}), 0);
  EXPECT_EQ(DefaultValue(reg::Hive::ClassesRoot, "CLSID\\" + clsid),
            "Velmora audio converter shell extension");
  EXPECT_EQ(DefaultValue(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32"),
            fs::canonical(VELMO_EXTENSION_LIBRARY).string());
  const auto inproc = reg::Key::Open(reg::Hive::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
  std::string model;
  ASSERT_TRUE(inproc && inproc->ReadText("ThreadingModel", model));
  EXPECT_EQ(model, "Apartment");
  for (const std::string& hook : hooks) {
    EXPECT_EQ(DefaultValue(reg::Hive::ClassesRoot, hook), "Velmora audio converter") << hook;
  }
  EXPECT_EQ(DefaultValue(reg::Hive::LocalMachine, approved), "Velmora audio converter");

  // Unregistration must remove only this CLSID's keys. The neighbour "Other" and the converter
  // settings key stay.
  ASSERT_EQ(platform::SpawnAndWait(VELMO_REGSVR, {"-u", "-s", VELMO_EXTENSION_LIBRARY}), 0);
  EXPECT_FALSE(reg::Key::Open(reg::Hive::ClassesRoot, "CLSID\\" + clsid));
  for (const std::string& hook : hooks) {
    EXPECT_FALSE(reg::Key::Open(reg::Hive::ClassesRoot, hook)) << hook;
  }
  EXPECT_FALSE(reg::Key::Open(reg::Hive::LocalMachine, approved));
  EXPECT_TRUE(reg::Key::Open(reg::Hive::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Other"));
  EXPECT_TRUE(reg::Key::Open(reg::Hive::LocalMachine, settings::kConverterKey));
}

}  // namespace
}  // namespace velmo::shellext
