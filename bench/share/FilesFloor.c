/* The floor of a share of files: the share folder that jotflare-share makes of the files named on
 * its command line, with the same layout and the same promise, in the least time that plain system
 * calls allow. Each file is copied into a folder of its own (files/N/NAME in the share folder),
 * every copy and every folder that names one is flushed before the share folder takes its final
 * name, and the rename is flushed. The flushes are the fastest that touch this share's files alone
 * (not syncfs, which would flush every other program's data on the file system too): each copy's
 * writeback is started as it is made, then every copy and folder is flushed with fsync from 32
 * threads at once, so that the file system joins them into as few commits as it can.
 *
 *   share_files_floor OPENER FILE...
 *
 * It writes the mailbox of $JOTFLARE_GROUP_CONTAINER, and starts the opener without waiting for it.
 * Exit status 0 once the share is posted, 1 when a call fails. */

#define _GNU_SOURCE
#include "bench/support/Floor.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/* The threads that flush: on ext4, 16 to 32 flushed 200 files in half the time that one did, 1,000
 * in 40%; more gained nothing, and so did io_uring with every fsync submitted at once. */
enum { kFlushers = 32 };

static int fail(const char* what, const char* path) {
    fprintf(stderr, "share_files_floor: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

/* What the flushing threads share: every descriptor to flush, taken in turn. */
static int* flushed;
static size_t flushCount;
static atomic_size_t nextFlush;
static atomic_int flushFailed;

static void* flushSome(void* unused) {
    (void)unused;
    for (size_t i; (i = atomic_fetch_add(&nextFlush, 1)) < flushCount;) {
        if (fsync(flushed[i]) != 0) {
            atomic_store(&flushFailed, 1);
        }
    }
    return NULL;
}

static int copy(const char* source, const char* destination, int* copyDescriptor) {
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (in < 0 || fstat(in, &status) != 0) {
        return -1;
    }
    const int out =
        open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        close(in);
        return -1;
    }
    for (off_t left = status.st_size; left > 0;) {
        const ssize_t moved = copy_file_range(in, NULL, out, NULL, (size_t)left, 0);
        if (moved <= 0) {
            close(in);
            close(out);
            return -1;
        }
        left -= moved;
    }
    close(in);
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    *copyDescriptor = out;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: share_files_floor OPENER FILE...\n");
        return 2;
    }
    const char* container = getenv("JOTFLARE_GROUP_CONTAINER");
    if (container == NULL || container[0] != '/' || strlen(container) > 3000) {
        fprintf(stderr, "share_files_floor: JOTFLARE_GROUP_CONTAINER must be an absolute path\n");
        return 2;
    }
    const size_t files = (size_t)argc - 2;
    /* A copy and its folder stay open until they are flushed. */
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    char identifier[37];
    if (floorIdentifier(identifier) != 0) {
        return fail("getrandom", "");
    }
    char mailbox[4096], partial[4200], final[4200], folder[4300], path[4600];
    snprintf(mailbox, sizeof mailbox, "%s/JotFlareShares", container);
    snprintf(partial, sizeof partial, "%s/%s.partial", mailbox, identifier);
    snprintf(final, sizeof final, "%s/%s", mailbox, identifier);
    snprintf(folder, sizeof folder, "%s/files", partial);
    if ((mkdir(container, 0700) != 0 && errno != EEXIST) ||
        (mkdir(mailbox, 0700) != 0 && errno != EEXIST)) {
        return fail("mkdir", mailbox);
    }
    if (mkdir(partial, 0700) != 0 || mkdir(folder, 0777) != 0) {
        return fail("mkdir", partial);
    }

    /* Each copy and the folder that names it. */
    flushed = malloc(2 * files * sizeof *flushed);
    if (flushed == NULL) {
        return fail("malloc", "");
    }
    for (size_t i = 0; i < files; ++i) {
        char number[4400];
        snprintf(number, sizeof number, "%s/%zu", folder, i);
        if (mkdir(number, 0777) != 0) {
            return fail("mkdir", number);
        }
        const char* name = strrchr(argv[i + 2], '/');
        snprintf(path, sizeof path, "%s/%s", number, name == NULL ? argv[i + 2] : name + 1);
        if (copy(argv[i + 2], path, &flushed[flushCount++]) != 0) {
            return fail("copy", argv[i + 2]);
        }
        flushed[flushCount] = open(number, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (flushed[flushCount++] < 0) {
            return fail("open", number);
        }
    }
    pthread_t threads[kFlushers];
    const size_t started = files < kFlushers ? (files == 0 ? 1 : files) : kFlushers;
    for (size_t t = 0; t < started; ++t) {
        if (pthread_create(&threads[t], NULL, flushSome, NULL) != 0) {
            return fail("pthread_create", "");
        }
    }
    for (size_t t = 0; t < started; ++t) {
        pthread_join(threads[t], NULL);
    }
    for (size_t i = 0; i < flushCount; ++i) {
        close(flushed[i]);
    }
    if (atomic_load(&flushFailed)) {
        return fail("fsync", partial);
    }

    static const char json[] = "{\"folders\":0,\"links\":[],\"text\":\"\"}";
    snprintf(path, sizeof path, "%s/share.json", partial);
    const int record = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (record < 0 || write(record, json, sizeof json - 1) != (ssize_t)(sizeof json - 1) ||
        fsync(record) != 0 || close(record) != 0) {
        return fail("write", path);
    }
    if ((files > 0 && floorFlushFolder(folder) != 0) || floorFlushFolder(partial) != 0) {
        return fail("fsync", partial);
    }
    if (renameat2(AT_FDCWD, partial, AT_FDCWD, final, RENAME_NOREPLACE) != 0) {
        return fail("rename", partial);
    }
    if (floorFlushFolder(mailbox) != 0 || floorFlushFolder(container) != 0) {
        return fail("fsync", mailbox);
    }

    floorStartOpener(argv[1]);
    return 0;
}
