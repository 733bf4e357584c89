#pragma once
// Walking, removing and renaming trees of files, for Foundation's own file services and for the
// front end, which removes what an interrupted run leaves. Every walk names its entries relative
// to an open folder, so that a deep tree needs no long paths, and never follows a symbolic link.

#include "Foundation/FileDescriptor.h"
#include "Foundation/FileErrors.h"

#include <dirent.h>

#include <memory>
#include <string>

namespace foundation {

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

// Takes over `fd`, an open folder, as a stream of its entries; nothing (and errno set) on failure.
DirectoryStream entriesOf(FileDescriptor& fd);

bool isDotOrDotDot(const char* name);

// `name` in the folder at `folder`.
std::string joinPath(const std::string& folder, const char* name);

// Removes the item `name` in the folder `dir` (AT_FDCWD for a path), whose path is `path`, without
// following symbolic links: a folder with everything in it. It goes on past an entry it cannot
// remove, so that as little as possible is left, and reports the first failure. `makeWritable`
// first opens up each folder that denies its owner reading, writing or searching it, which undoes
// a copy of ours that already took a read-only source folder's mode.
bool removeTree(int dir, const char* name, const std::string& path, bool makeWritable,
                Failure& failure);

// Removes the file or folder at `path` with everything in it, also inside folders that deny their
// owner writing: true when nothing is left there, also when nothing was.
bool removeTree(const std::string& path);

// Renames `from` to `to` unless `to` exists: 0, or an errno value.
int renameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace foundation
