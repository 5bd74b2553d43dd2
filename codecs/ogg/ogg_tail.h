// Whether an Ogg file ends the way a finished file does: its last page whole, with a valid
// checksum, and marking the end of its stream. A file cut short (a download or copy that
// stopped) ends inside a page or on a page without that mark.
#pragma once

namespace velmo::ogg {

// Looks at the last pages of the regular file open at `fd` (read with pread: the file offset
// is left alone). False when the file ends short, or when its end cannot be read.
bool EndsWithFinishedStream(int fd);

}  // namespace velmo::ogg
