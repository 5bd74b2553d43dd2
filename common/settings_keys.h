// The one settings key of the suite and the names of its values. The same key exists in the
// per-user hive (the user's options) and in the machine hive (installation data).
#pragma once

namespace velmo::settings {

inline constexpr const char kConverterKey[] = "Software\\Tarnwick Development\\Velmo\\Converter";

// Per-user values.
inline constexpr const char kTargetDirOn[] = "TargetDirOn";
inline constexpr const char kTargetDir[] = "TargetDir";
inline constexpr const char kKeepSourceOn[] = "KeepSourceOn";
inline constexpr const char kOpenFolderOn[] = "OpenFolderOn";
inline constexpr const char kBeepOn[] = "BeepOn";
inline constexpr const char kLimitCPUOn[] = "LimitCPUOn";
inline constexpr const char kLimitCPU[] = "LimitCPU";
inline constexpr const char kSortByArtist[] = "SortByArtist";
inline constexpr const char kSortByAlbum[] = "SortByAlbum";
inline constexpr const char kAllowReconvert[] = "AllowReconvert";
inline constexpr const char kShutdownWhenDone[] = "ShutdownWhenDone";
inline constexpr const char kTwkMP3[] = "TwkMP3";
inline constexpr const char kTwkWMA[] = "TwkWMA";
inline constexpr const char kTwkOGG[] = "TwkOGG";
inline constexpr const char kForceLameCBR[] = "ForceLameCBR";
inline constexpr const char kForceWma9CBR[] = "ForceWma9CBR";
inline constexpr const char kForceGogo[] = "ForceGogo";
inline constexpr const char kForceLame[] = "ForceLame";
// How many files a batch converts at once (absent, 0 or 1: one at a time).
inline constexpr const char kParallelFiles[] = "ParallelFiles";

// Machine-wide values.
inline constexpr const char kAppPath[] = "AppPath";
inline constexpr const char kHelpFile[] = "HelpFile";
inline constexpr const char kHomeURL[] = "HomeURL";
inline constexpr const char kMP3Encoder[] = "MP3Encoder";
inline constexpr const char kMP3Decoder[] = "MP3Decoder";
inline constexpr const char kMACDll[] = "MACDll";  // path of the Monkey's Audio library
inline constexpr const char kCPULimitGranularity[] = "CPULimitGranularity";

// The GOGO library's own key in the per-user hive and its install-path value.
inline constexpr const char kGogoKey[] = "Software\\MarineCat\\GOGO_DLL";
inline constexpr const char kGogoInstPath[] = "INSTPATH";

// Text values are read into buffers of this many bytes unless a reader says otherwise;
// a longer stored text counts as unreadable.
inline constexpr unsigned kTextBufferBytes = 260;
inline constexpr unsigned kLibraryPathBufferBytes = 1024;

}  // namespace velmo::settings
