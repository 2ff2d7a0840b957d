// The Linux declarations that emscripten's C library lacks, for the host
// sources built for the page; missing_calls.cpp defines them.  The web
// build includes this header ahead of every host source.
#pragma once

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

#ifdef __cplusplus
extern "C" {
#endif
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);
#ifdef __cplusplus
}
#endif
