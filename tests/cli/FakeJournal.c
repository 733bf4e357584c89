/* Preloaded into the program to play the systemd journal: its client library loads, and each
 * record goes as one line "CATEGORY<TAB>MESSAGE" to the file $JOTFLARE_JOURNAL_FILE. When
 * $JOTFLARE_SIGNAL_AT is set, the record whose message begins with it first sends the process the
 * signal $JOTFLARE_SIGNAL and waits until a thread has taken it, so that a test can interrupt a
 * share at one exact step. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int sd_journal_send(const char* format, ...);

void* dlopen(const char* file, int mode) {
    void* (*const next)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (file != NULL && strstr(file, "libsystemd") != NULL) {
        Dl_info self;
        if (dladdr((void*)&sd_journal_send, &self) == 0) {
            return NULL;
        }
        return next(self.dli_fname, mode);
    }
    return next(file, mode);
}

static void signalAndWait(int signal) {
    kill(getpid(), signal);
    for (int i = 0; i < 10000; ++i) {
        sigset_t pending;
        sigpending(&pending);
        if (!sigismember(&pending, signal)) {
            break;
        }
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    /* The thread that took it ends the process, or, once the share is past interrupting, lets
     * it go on. */
    const struct timespec pause = {0, 200000000};
    nanosleep(&pause, NULL);
}

/* Takes the fields as the log's journal sink sends them: "NAME=%.*s", "NAME=%d" and "NAME=%s". */
int sd_journal_send(const char* format, ...) {
    char category[256] = "";
    const char* message = "";
    int messageLength = 0;
    va_list arguments;
    va_start(arguments, format);
    for (const char* field = format; field != NULL; field = va_arg(arguments, const char*)) {
        if (strstr(field, "%.*s") != NULL) {
            const int length = va_arg(arguments, int);
            const char* text = va_arg(arguments, const char*);
            if (strncmp(field, "MESSAGE=", 8) == 0) {
                message = text;
                messageLength = length;
            } else if (strncmp(field, "CATEGORY=", 9) == 0) {
                snprintf(category, sizeof category, "%.*s", length, text);
            }
        } else if (strstr(field, "%d") != NULL) {
            (void)va_arg(arguments, int);
        } else if (strstr(field, "%s") != NULL) {
            (void)va_arg(arguments, const char*);
        }
    }
    va_end(arguments);

    const char* path = getenv("JOTFLARE_JOURNAL_FILE");
    if (path != NULL) {
        char line[8192];
        const int size =
            snprintf(line, sizeof line, "%s\t%.*s\n", category, messageLength, message);
        const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file >= 0) {
            if (write(file, line, size < (int)sizeof line ? (size_t)size : sizeof line - 1) < 0) {
            }
            close(file);
        }
    }
    const char* at = getenv("JOTFLARE_SIGNAL_AT");
    const char* signal = getenv("JOTFLARE_SIGNAL");
    if (at != NULL && signal != NULL && messageLength >= (int)strlen(at) &&
        strncmp(message, at, strlen(at)) == 0) {
        signalAndWait(atoi(signal));
    }
    return 0;
}
