/* Preloaded into the program to play a system without the journal's client library: every
 * dlopen of libsystemd fails as it does where the library is not installed; any other goes on to
 * the real dlopen. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
    if (file != NULL && strstr(file, "libsystemd") != NULL) {
        return NULL;
    }
    void* (*const next)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    return next(file, mode);
}
