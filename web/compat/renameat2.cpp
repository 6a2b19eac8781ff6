#include "renameat2.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

// The page has one thread, so nothing can take the name between the look and the rename.
extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) {
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    struct stat there {};
    if ((flags & RENAME_NOREPLACE) &&
        fstatat(newFolder, newPath, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(oldFolder, oldPath, newFolder, newPath);
}
