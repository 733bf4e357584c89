/* Preloaded into the program to play a system that runs out of threads: the Nth thread creation
 * ($JOTFLARE_FAIL_THREAD) fails with EAGAIN, as under a tasks limit, and creates the file
 * $JOTFLARE_FAIL_THREAD_MARK to say that the program got that far; every other one goes on to the
 * real pthread_create. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    static int created = 0;
    const char* failing = getenv("JOTFLARE_FAIL_THREAD");
    if (failing != NULL && __atomic_add_fetch(&created, 1, __ATOMIC_SEQ_CST) == atoi(failing)) {
        const char* mark = getenv("JOTFLARE_FAIL_THREAD_MARK");
        if (mark != NULL) {
            const int file = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (file >= 0) {
                close(file);
            }
        }
        return EAGAIN;
    }
    const Create next = (Create)dlsym(RTLD_NEXT, "pthread_create");
    return next(thread, attributes, start, argument);
}
