// The only way the engine reaches its windows. The converter object and the job call these;
// the Qt windows, the console front end and the tests' scripted stand-in implement them.
// engine/core never includes a window toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/filter_state.h"

namespace velmo::engine {

class IBatch;

enum class MessageIcon { Error, Warning, Information, Question };

// Which engine window the Visible property shows or hides.
enum class EngineWindow { None, StartPanel, QualityPage, ProgressPage };

// The quality in and out of the settings page: preset 0..3 and, for custom, the bitrate in
// kbit/s (MP3, WMA, OGG) or the level (APE 1000..4000, FLAC 0..8).
struct QualityChoice {
  uint32_t quality = 1;
  uint32_t bitrate = 0xFFFFFFFFu;  // none
};

class IEngineUI {
 public:
  virtual ~IEngineUI() = default;

  // Shows the search wait window ("Searching files. Please stand by...") while `search` runs
  // on a second thread; returns when the search has ended and the window is gone.
  virtual void RunSearch(const std::function<void()>& search) = 0;

  // Runs the settings page modally for a target FormatCode. `choice` carries the object's
  // current quality in and, when the page is accepted, the chosen one out. `prepareFilter` is
  // called when the user opens the filter box and yields the state the box edits.
  virtual bool RunQualityPage(uint32_t targetFormat, QualityChoice& choice,
                              const std::function<FilterState&()>& prepareFilter) = 0;

  // Runs the progress page modally: starts the batch, shows its progress, lets the user pause,
  // cancel and hide it, shows the end-of-batch message and returns when the page has closed.
  virtual void RunProgressPage(IBatch& batch) = 0;

  // A message box without owner.
  virtual void ShowMessage(std::u16string_view caption, std::u16string_view text,
                           MessageIcon icon) = 0;

  // The already-converted question with the buttons "Skip All" and "Reconvert All"; true for
  // Skip All (also when the question cannot be asked).
  virtual bool AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) = 0;

  // Shows or hides one of the engine's windows (the Visible property).
  virtual void ShowWindow(EngineWindow window, bool show) = 0;
};

// The implementation the engine uses: the one installed with SetEngineUI, else the default
// (the Qt windows where they are built in, else the console one).
IEngineUI& CurrentEngineUI();
// Installs an implementation for this process (nullptr restores the default). The caller keeps
// ownership and keeps it alive while the engine may use it.
void SetEngineUI(IEngineUI* ui);

// The console implementation: messages to standard error, the settings page accepts the
// object's current quality, the search runs without a window, the question is asked on the
// terminal when standard input is one (else Skip All), progress is drawn on standard error.
std::unique_ptr<IEngineUI> MakeConsoleUI();
// Writes a finished batch's end-of-batch message, when it has one, to standard error the way
// the console implementation does.
void PrintEndMessage(IBatch& batch);

// Factory of the default window implementation, filled in by the Qt windows when they are
// linked into the engine; nullptr when no window implementation exists.
using EngineUIFactory = std::unique_ptr<IEngineUI> (*)();
void RegisterDefaultEngineUI(EngineUIFactory factory);

}  // namespace velmo::engine
