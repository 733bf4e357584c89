#pragma once
// Copying the bytes of one regular file into another, the fastest way the two file systems allow,
// for the file manager's copies.

#include <sys/stat.h>

namespace foundation {

// Copies the whole content of the regular file `src`, whose status is `source`, to the new, empty
// file `dst`: 0, or an errno value. A clone where the file system can, else a copy inside the
// kernel, else reads and writes. Holes stay holes, so that a sparse file takes no more room in its
// copy than it does itself; only a file with fewer blocks than its size is searched for them. A
// file whose size says nothing (0 in /proc) is copied to where its reads end.
int transferContent(int src, int dst, const struct stat& source);

}  // namespace foundation
