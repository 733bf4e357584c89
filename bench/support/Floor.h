#pragma once
/* What the floor programs share, in C that C++ takes too: the steps of a post that every share
 * makes alike, with plain system calls. */

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

extern char** environ;

/* A random identifier in the share folder's form (a version 4 UUID, lowercase) into `out`. 0 once
 * made, -1 when no random bytes could be had. */
static inline int floorIdentifier(char out[37]) {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) {
        return -1;
    }
    bytes[6] = (unsigned char)((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
    snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
             bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return 0;
}

/* Flushes the folder `path`, through a descriptor of its own, as the writer does. 0 once done. */
static inline int floorFlushFolder(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    const int flushed = fsync(descriptor);
    return close(descriptor) == 0 ? flushed : -1;
}

/* Starts `opener` with the wake-up URL, as the program does: without a shell. The child's process
 * id, or 0 when it could not be started (which, as for the program, changes nothing). */
static inline pid_t floorStartOpener(const char* opener) {
    char url[] = "kemra://jot-flare";
    char* arguments[] = {(char*)opener, url, NULL};
    pid_t child = 0;
    return posix_spawnp(&child, opener, NULL, NULL, arguments, environ) == 0 ? child : 0;
}
