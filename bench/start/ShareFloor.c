/* The floor of a one-text share: what jotflare-share does to the file system and to the opener,
 * with plain system calls and nothing else. It writes the same share folder holding the same
 * share.json into the mailbox of $JOTFLARE_GROUP_CONTAINER, flushes and renames it in the same
 * order, and runs the opener with the wake-up URL and waits for it.
 *
 *   share_floor OPENER TEXT
 *
 * TEXT must need no JSON escape (the benchmark passes a plain word). Exit status 0 once the share
 * is posted, 1 when a call fails. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int fail(const char* what, const char* path) {
    fprintf(stderr, "share_floor: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

/* Flushes what `path` names, through a descriptor of its own, as the writer does. */
static int flush(const char* path, int flags) {
    const int descriptor = open(path, flags | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    const int flushed = fsync(descriptor);
    close(descriptor);
    return flushed;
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

    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) {
        return fail("getrandom", "");
    }
    bytes[6] = (unsigned char)((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
    char identifier[37];
    snprintf(identifier, sizeof identifier,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);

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
    if (flush(partial, O_RDONLY | O_DIRECTORY) != 0) {
        return fail("fsync", partial);
    }
    if (renameat2(AT_FDCWD, partial, AT_FDCWD, final, RENAME_NOREPLACE) != 0) {
        return fail("rename", partial);
    }
    if (flush(mailbox, O_RDONLY | O_DIRECTORY) != 0) {
        return fail("fsync", mailbox);
    }
    if (flush(container, O_RDONLY | O_DIRECTORY) != 0) {
        return fail("fsync", container);
    }

    char url[] = "kemra://jot-flare";
    char* opener[] = {argv[1], url, NULL};
    pid_t child;
    if (posix_spawnp(&child, argv[1], NULL, NULL, opener, environ) == 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
