// velmo-convert: converts files and folders from the terminal with the same converter
// component the desktop uses. Settings (target folder, sorting, keeping sources...) come from
// the user's settings like everywhere else; the per-run options replace them for this run only,
// through the settings reader's in-process overrides, and are never stored.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/progress_line.h"
#include "cli/terminal_ui.h"
#include "common/format_table.h"
#include "common/version.h"
#include "engine/core/engine_state.h"
#include "engine/core/reconvert.h"
#include "engine/core/settings.h"
#include "engine/core/velmo_converter.h"
#include "engine/encoders/encoder.h"
#include "platform/com.h"
#include "platform/text.h"

namespace {

using namespace velmo;
using com::HRESULT;

// Exit statuses as the help text promises. --help, --version and --formats also leave with 0.
constexpr int kExitAllConverted = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

// Printed alone when no argument at all is given.
constexpr char kSynopsis[] =
    "Usage: velmo-convert --to FORMAT [OPTION]... PATH...\n";

constexpr char kUsage[] =
    "Usage: velmo-convert --to FORMAT [--quality low|normal|high] [--bitrate N]\n"
    "         [--existing skip|reconvert] [-o DIR] [--delete-source|--keep-source]\n"
    "         [--sort artist,album|artist|album|none]\n"
    "         [--limit-cpu 75|50|25|auto|off] [-j N] [--quiet] PATH...\n"
    "\n"
    "Converts every audio file found in the given files and folders to FORMAT\n"
    "(wav, mp3, wma, ogg, ape or flac; --formats lists those this build writes),\n"
    "carrying their tags across.\n"
    "\n"
    "  --to FORMAT         target format\n"
    "  --quality Q         low, normal (default) or high\n"
    "  --bitrate N         custom setting: kbit/s for mp3, wma and ogg, the\n"
    "                      compression level for ape (1000..4000) and flac (0..8)\n"
    "  --existing ACTION   what to do with targets that already exist: skip or\n"
    "                      reconvert (asked on the terminal when not given)\n"
    "  -o, --output DIR    write the targets into DIR\n"
    "  --delete-source     delete each source once its target is complete\n"
    "  --keep-source       keep the sources\n"
    "  --sort FOLDERS      target subfolders by artist, album, both (artist,album)\n"
    "                      or none\n"
    "  --limit-cpu SHARE   processor share for the conversion: 75, 50, 25, auto\n"
    "                      (idle priority) or off\n"
    "  -j, --jobs N        convert N files at once, 1 to 64 (default: one per\n"
    "                      processor)\n"
    "  -q, --quiet         no progress and no summary; problems are still listed\n"
    "  --formats           list the target formats this build can write, and exit\n"
    "  --version           show the version, and exit\n"
    "  -h, --help          show this help\n"
    "\n"
    "A long option's value may also follow an equals sign: --to=flac.\n"
    "Targets go next to their sources, or into the target folder set in the\n"
    "options. The options above replace the stored settings for this run only\n"
    "and never change them. Problems are listed on standard error at the end.\n"
    "\n"
    "Exit status: 0 when every file converted, 1 when some did not or none were\n"
    "found, 2 for usage or installation errors. Ctrl+C cancels the batch cleanly.\n"
    "See velmo-convert(1) for the settings files and examples.\n";

// Parse fills Options and Run consumes it. A target of 0 means no --to was seen, which Parse
// refuses at the end.
struct Options {
  uint32_t target = 0;
  // Set by --quality. Parse refuses to have both this and bitrate.
  std::optional<uint32_t> quality;
  std::optional<uint32_t> bitrate;
  // Empty when --existing was not given, in which case the engine is left to ask on the terminal.
  std::optional<bool> skipExisting;
  // These settings are replaced for this run only. Run installs them with SetRunOverrides before
  // the converter is created.
  engine::settings::RunOverrides overrides;
  bool quiet = false;
  // Paths as typed. Run keeps the same index in its full-path list, so failures can be reported
  // with the typed text.
  std::vector<std::string> paths;
};

// The message may hold bytes the user typed, such as an unknown option. It is carried through
// PathFromLocal and ForTerminal before printing. Returning kExitUsage lets callers write "return
// UsageError(...)".
int UsageError(const std::string& message) {
  std::fprintf(stderr, "velmo-convert: %s\nTry 'velmo-convert --help'.\n",
               velmo::text::ForTerminal(velmo::text::PathFromLocal(message)).c_str());
  return kExitUsage;
}

// sysconf returns -1 when it cannot tell, which gives one job. Larger counts are clamped to
// kMaxParallelFiles.
uint32_t OnlineProcessors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return 1;
  return static_cast<uint32_t>(std::min<long>(n, engine::settings::kMaxParallelFiles));
}

// Parses the command line; returns an exit status to leave with, or -1 to go on.
int Parse(int argc, char** argv, Options& options) {
  if (argc < 2) {
    std::fprintf(stderr, "%sTry 'velmo-convert --help' for more.\n", kSynopsis);
    return kExitUsage;
  }
  // Set by "--": every later word is a path, even one starting with '-'.
  bool onlyPaths = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name=value" gives a long option its value in the same word.
    std::optional<std::string> attached;
    // Only words starting with "--" are split, at the first '='. "--to=a=b" gives "a=b", and
    // "--to=" gives an empty value. A short form like "-j=4" is not split and ends as an unknown
    // option.
    if (!onlyPaths && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      attached = arg.substr(arg.find('=') + 1);
      arg.resize(arg.find('='));
    }
    // An attached value is used first and cleared, so the check after the option chain knows it
    // was taken. Otherwise the next word is consumed and i advances past it, even when that word
    // starts with '-'. At the end of the line the result is empty.
    auto value = [&](const char*) -> std::optional<std::string> {
      if (attached) return std::exchange(attached, std::nullopt);
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // Empty words, a bare "-" and anything not starting with '-' are paths.
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      options.paths.push_back(arg);
    } else if (arg == "--") {
      onlyPaths = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitAllConverted;
    } else if (arg == "--version") {
      std::printf("velmo-convert (%s)\n", kVersionLiteral);
      return kExitAllConverted;
    } else if (arg == "--formats") {
      // Only formats whose encoder can be created are listed, in table order. The return is
      // immediate, so any later words are never checked.
      for (const FormatFacts& format : kFormats) {
        if (engine::CreateEncoder(format.code)) {
          std::printf("%s\n", std::string(format.name).c_str());
        }
      }
      return kExitAllConverted;
    } else if (arg == "--to") {
      auto v = value("--to");
      if (!v) return UsageError("--to needs a format");
      std::string name = *v;
      // Lower-cased so "--to FLAC" works. The error text still quotes the word as typed.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const FormatFacts* format = FindFormatByName(name);
      if (format == nullptr) return UsageError("unknown format '" + *v + "'");
      // Said before any file is touched, rather than as a failure for every file later.
      if (!engine::CreateEncoder(format->code)) {
        return UsageError("this build cannot write " + name + " (see --formats)");
      }
      // A later --to simply replaces an earlier one.
      options.target = format->code;
    } else if (arg == "--quality") {
      auto v = value("--quality");
      if (v && *v == "low") options.quality = kQualityLow;
      else if (v && *v == "normal") options.quality = kQualityNormal;
      else if (v && *v == "high") options.quality = kQualityHigh;
      else return UsageError("--quality takes low, normal or high");
    } else if (arg == "--bitrate") {
      auto v = value("--bitrate");
      char* end = nullptr;
      const unsigned long n = v ? std::strtoul(v->c_str(), &end, 10) : 0;
      // strtoul must consume the whole word: "128k" stops at 'k' and is refused, as is anything
      // above 32 bits. Whether the number suits the format is left to SetBitrate in Run.
      if (!v || v->empty() || *end != '\0' || n > 0xFFFFFFFFul) {
        return UsageError("--bitrate takes a whole number");
      }
      options.bitrate = static_cast<uint32_t>(n);
    } else if (arg == "--existing") {
      auto v = value("--existing");
      if (v && *v == "skip") options.skipExisting = true;
      else if (v && *v == "reconvert") options.skipExisting = false;
      else return UsageError("--existing takes skip or reconvert");
    } else if (arg == "-o" || arg == "--output") {
      auto v = value("--output");
      if (!v || v->empty()) return UsageError("--output needs a folder");
      if (options.overrides.targetDir) return UsageError("give --output once");
      std::error_code ec;
      // A folder that does not exist yet is created; a file in its place would fail every target.
      if (std::filesystem::exists(*v, ec) && !std::filesystem::is_directory(*v, ec)) {
        return UsageError("--output: '" + *v + "' is not a folder");
      }
      // A relative folder is made absolute and normalised, so "/tmp/out/../x" becomes "/tmp/x". If
      // absolute fails, the text as typed is kept.
      const auto full = std::filesystem::absolute(*v, ec).lexically_normal();
      options.overrides.targetDir = ec ? *v : full.string();
      // A terminal run that names its folder does not open a file manager on it.
      options.overrides.openFolderOn = 0;
    } else if (arg == "--delete-source" || arg == "--keep-source") {
      // Keep is 1 and delete is 0. Repeating the same option is accepted, but giving the opposite
      // one is refused.
      const uint32_t keep = arg == "--keep-source" ? 1 : 0;
      if (options.overrides.keepSourceOn && *options.overrides.keepSourceOn != keep) {
        return UsageError("give either --delete-source or --keep-source");
      }
      options.overrides.keepSourceOn = keep;
    } else if (arg == "--sort") {
      auto v = value("--sort");
      std::optional<std::pair<uint32_t, uint32_t>> sort;
      // Each pair is (by artist, by album). Both word orders of the combined form set both flags.
      if (v && *v == "none") sort = {{0u, 0u}};
      else if (v && *v == "artist") sort = {{1u, 0u}};
      else if (v && *v == "album") sort = {{0u, 1u}};
      else if (v && (*v == "artist,album" || *v == "album,artist")) sort = {{1u, 1u}};
      if (!sort) return UsageError("--sort takes artist,album, artist, album or none");
      options.overrides.sortByArtist = sort->first;
      options.overrides.sortByAlbum = sort->second;
    } else if (arg == "--limit-cpu") {
      auto v = value("--limit-cpu");
      // The outer optional records whether the word was recognised. The inner one is empty for
      // "off", and limiterSet marks the override as given even then.
      std::optional<std::optional<uint32_t>> level;
      if (v && *v == "75") level = 0u;
      else if (v && *v == "50") level = 1u;
      else if (v && *v == "25") level = 2u;
      else if (v && *v == "auto") level = 3u;
      else if (v && *v == "off") level = std::optional<uint32_t>();
      if (!level) return UsageError("--limit-cpu takes 75, 50, 25, auto or off");
      options.overrides.limiterSet = true;
      options.overrides.limiterLevel = *level;
    } else if (arg == "-j" || arg == "--jobs") {
      auto v = value("--jobs");
      char* end = nullptr;
      const unsigned long n = v ? std::strtoul(v->c_str(), &end, 10) : 0;
      // The digit test on the first character refuses leading spaces and signs, which strtoul
      // would otherwise accept. The range is 1 to kMaxParallelFiles.
      if (!v || v->empty() || !std::isdigit(static_cast<unsigned char>((*v)[0])) || *end != '\0' ||
          n < 1 || n > engine::settings::kMaxParallelFiles) {
        return UsageError("--jobs takes a whole number from 1 to 64");
      }
      // Checked after the range, so a bad second value reports the range first.
      if (options.overrides.parallelFiles) return UsageError("give --jobs once");
      options.overrides.parallelFiles = static_cast<uint32_t>(n);
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
    // An attached value left unused means the option takes none: "--quiet=yes" gives "--quiet
    // takes no value".
    if (attached) return UsageError(arg + " takes no value");
  }
  // These checks run after every word is read, so options and paths may come in any order.
  if (options.target == 0) return UsageError("say which format to convert to with --to");
  if (options.quality && options.bitrate) return UsageError("give either --quality or --bitrate");
  // WAV has no custom settings: said once here rather than refused for every file later.
  if (options.bitrate && options.target == kFormatWav) return UsageError("--bitrate does not apply to wav");
  if (options.paths.empty()) return UsageError("no files or folders given");
  // Without --jobs, one file per processor.
  if (!options.overrides.parallelFiles) options.overrides.parallelFiles = OnlineProcessors();
  // -1 means "go on". main exits with any status of 0 or more.
  return -1;
}

// The refusal text the component left for the failed call.
std::string ErrorText(HRESULT hr) {
  // The description the component left on this thread is used when there is one, converted from
  // UTF-16. Otherwise the code is printed, for example 0x1234ABCD as "error 0x1234ABCD".
  com::ComPtr<com::IErrorInfo> info;
  if (com::GetErrorInfo(0, info.put()) == com::S_OK && info) {
    com::Bstr description;
    if (com::SUCCEEDED(info->GetDescription(description.out()))) {
      return text::Utf16ToUtf8Lossy(description.str());
    }
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "error 0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// " (flac takes 0 to 8)", " (mp3 takes 32, 40, ... or 320)": what --bitrate accepts for a
// target, said along with a refusal.
std::string AcceptedBitrates(uint32_t target) {
  const FormatFacts* format = FindFormat(target);
  // An unknown target, or a rule other than a range or a table, or a table with no rows, adds
  // nothing to the message.
  if (format == nullptr) return std::string();
  const std::string name(format->name);
  if (format->customRule == CustomValueRule::kRange) {
    return " (" + name + " takes " + std::to_string(format->customMin) + " to " +
           std::to_string(format->customMax) + ")";
  }
  if (format->customRule != CustomValueRule::kTableValue || format->rows.empty()) return std::string();
  std::string values;
  for (size_t i = 0; i < format->rows.size(); ++i) {
    // Commas between values and "or" before the last: rows 32, 40 and 48 give "32, 40 or 48".
    if (i > 0) values += i + 1 == format->rows.size() ? " or " : ", ";
    values += std::to_string(format->rows[i].value);
  }
  return " (" + name + " takes " + values + ")";
}

int Run(const Options& options) {
  // Installed before the component exists, so every settings read in this process during the run
  // sees the overrides.
  engine::settings::SetRunOverrides(options.overrides);
  // The engine works with full paths, as the file manager hands them over. Any name converts:
  // bytes that are not UTF-8 travel as the engine's carried units.
  std::vector<std::u16string> fullPaths;
  for (const auto& path : options.paths) {
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    // If absolute fails, the path as typed is passed on unchanged.
    fullPaths.push_back(text::PathFromLocal(ec ? path : full));
  }
  cli::TerminalUI ui(cli::TerminalUIOptions{options.quiet, fullPaths});
  engine::SetEngineUI(&ui);
  // Clears the engine's pointer on every return from Run, error returns included, before the local
  // ui is destroyed.
  struct RestoreUI {
    ~RestoreUI() { engine::SetEngineUI(nullptr); }
  } restoreUI;
  // The apartment must be declared before the converter. Locals are destroyed in reverse order, so
  // the converter is released before the apartment ends.
  com::ComApartment apartment;
  if (com::FAILED(apartment.result())) {
    std::fprintf(stderr, "velmo-convert: cannot initialise the component model\n");
    return kExitUsage;
  }
  com::ComPtr<IVelmoConverter> converter;
  com::CLSID clsid{};
  // The ProgID is looked up first, then an in-process instance is created. A failure in either
  // step gets the same install hint and exit 2.
  HRESULT hr = com::CLSIDFromProgID(kConverterProgId, &clsid);
  if (com::SUCCEEDED(hr)) {
    hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IVelmoConverter,
                               converter.put_void());
  }
  if (com::FAILED(hr) || !converter) {
    std::fprintf(stderr,
                 "velmo-convert: the converter component is not installed or not registered "
                 "(0x%08X).\nRegister it with 'velmo-regsvr libvlmconv.so'.\n",
                 static_cast<unsigned>(hr));
    return kExitUsage;
  }

  // Init chooses the target before any quality or custom value is forced on it.
  if (com::FAILED(hr = converter->Init(options.target))) {
    std::fprintf(stderr, "velmo-convert: %s\n", ErrorText(hr).c_str());
    return kExitUsage;
  }
  if (options.quality && com::FAILED(hr = converter->ForceSettings(*options.quality))) {
    std::fprintf(stderr, "velmo-convert: %s\n", ErrorText(hr).c_str());
    return kExitUsage;
  }
  if (options.bitrate) {
    // Custom quality is forced first, then the value is set. hr holds whichever call failed, and
    // the message adds what this target accepts.
    if (com::FAILED(hr = converter->ForceSettings(kQualityCustom)) ||
        com::FAILED(hr = converter->SetBitrate(*options.bitrate))) {
      std::fprintf(stderr, "velmo-convert: --bitrate %u: %s%s\n", *options.bitrate,
                   ErrorText(hr).c_str(), AcceptedBitrates(options.target).c_str());
      return kExitUsage;
    }
  }

  bool missing = false;
  for (size_t i = 0; i < fullPaths.size(); ++i) {
    com::Bstr bstr(fullPaths[i]);
    // A refused path is reported with the text the user typed. The other paths are still added and
    // converted, and missing makes the exit status 1 at the end.
    if (com::FAILED(hr = converter->AddSourceFile(bstr.get()))) {
      std::fprintf(stderr, "velmo-convert: %s: %s\n",
                   text::ForTerminal(text::PathFromLocal(options.paths[i])).c_str(),
                   ErrorText(hr).c_str());
      missing = true;
    }
  }

  // Only when --existing was given. true answers "skip" in advance.
  if (options.skipExisting) engine::PresetReconvertAnswer(*options.skipExisting);
  // Convert cancels the batch on Ctrl+C, SIGTERM and SIGHUP; a second one ends the program.
  const auto started = std::chrono::steady_clock::now();
  // Convert's result is not checked. The outcome is read afterwards from the engine's report and
  // flags.
  converter->Convert();
  converter->Shutdown();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const size_t problems = engine::ConversionReport::Count();
  const uint32_t files = engine::Flags().lastBatchFiles;
  // The summary goes to standard error, and only when some file was handled and --quiet was not
  // given.
  if (files > 0 && !options.quiet) {
    std::fprintf(stderr, "velmo-convert: %s\n",
                 cli::FormatSummaryLine(files, problems, seconds).c_str());
  }
  // For example, 10 files with no problems but one refused path give 1, and a batch that found no
  // files also gives 1.
  return (problems == 0 && files > 0 && !missing) ? kExitAllConverted : kExitProblems;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // A status of 0 or more, from help, an error or a listing, exits before the engine is touched.
  if (const int status = Parse(argc, argv, options); status >= 0) return status;
  // The terminal is this program's window: the engine talks through its console interface.
  setenv("VELMO_UI", "console", 1);
  return Run(options);
}
