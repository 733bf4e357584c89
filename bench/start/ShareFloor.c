/* The floor of a one-text share: what jotflare-share does to the file system and to the opener,
 * with plain system calls and nothing else. It writes the same share folder holding the same
 * share.json into the mailbox of $JOTFLARE_GROUP_CONTAINER, flushes and renames it in the same
 * order, and starts the opener with the wake-up URL without waiting for it, as the program does.
 *
 *   share_floor OPENER TEXT
 *
 * TEXT must need no JSON escape (the benchmark passes a plain word). Exit status 0 once the share
 * is posted, 1 when a call fails. */

#define _GNU_SOURCE
#include "bench/support/Floor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(const char* what, const char* path) {
    fprintf(stderr, "share_floor: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: share_floor OPENER TEXT\n");
        return 2;
    }
    const char* container = getenv("JOTFLARE_GROUP_CONTAINER");
    if (container == NULL || container[0] != '/') {
        fprintf(stderr, "share_floor: JOTFLARE_GROUP_CONTAINER must be an absolute path\n");
        return 2;
    }

    char identifier[37];
    if (floorIdentifier(identifier) != 0) {
        return fail("getrandom", "");
    }

    /* Each path holds the one before it and its own part. */
    if (strlen(container) > 4000) {
        fprintf(stderr, "share_floor: JOTFLARE_GROUP_CONTAINER is too long\n");
        return 2;
    }
    char mailbox[4096];
    char partial[4160];
    char final[4160];
    char record[4176];
    snprintf(mailbox, sizeof mailbox, "%s/JotFlareShares", container);
    snprintf(partial, sizeof partial, "%s/%s.partial", mailbox, identifier);
    snprintf(final, sizeof final, "%s/%s", mailbox, identifier);
    snprintf(record, sizeof record, "%s/share.json", partial);

    if (mkdir(mailbox, 0777) != 0 && errno != EEXIST) {
        return fail("mkdir", mailbox);
    }
    if (mkdir(partial, 0777) != 0) {
        return fail("mkdir", partial);
    }
    char json[4096];
    const int length =
        snprintf(json, sizeof json, "{\"folders\":0,\"links\":[],\"text\":\"%s\"}", argv[2]);
    if (length < 0 || (size_t)length >= sizeof json) {
        fprintf(stderr, "share_floor: the text is too long\n");
        return 2;
    }
    const int descriptor = open(record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return fail("open", record);
    }
    if (write(descriptor, json, (size_t)length) != length || fsync(descriptor) != 0) {
        return fail("write", record);
    }
    close(descriptor);
    if (floorFlushFolder(partial) != 0) {
        return fail("fsync", partial);
    }
    if (renameat2(AT_FDCWD, partial, AT_FDCWD, final, RENAME_NOREPLACE) != 0) {
        return fail("rename", partial);
    }
    if (floorFlushFolder(mailbox) != 0) {
        return fail("fsync", mailbox);
    }
    if (floorFlushFolder(container) != 0) {
        return fail("fsync", container);
    }

    floorStartOpener(argv[1]);
    return 0;
}
