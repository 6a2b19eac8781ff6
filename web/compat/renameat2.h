#pragma once
// Linux's renameat2, which emscripten's C library lacks; files.cpp takes a new file's name with it
// only while the name is free (RENAME_NOREPLACE). Put before every source of the page.
#ifdef __cplusplus
extern "C" {
#endif

#define RENAME_NOREPLACE (1 << 0)

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
              unsigned int flags);

#ifdef __cplusplus
}
#endif
