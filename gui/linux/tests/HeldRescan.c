/* Preloaded into KN5 by the test of a device rescan that a drive holds until the program's end:
   once the file KN5_HOLD_ARMED names exists, the next open of the node KN5_HOLD_NODE by the
   rescan's thread waits, and the file KN5_HOLD_MARK says so. The open goes on only as the
   process ends, after its static objects are destroyed (this library's destructor runs after
   them), and the end then waits for the rescan's thread: the order of a drive that answers just
   as the program ends, made certain. A process that ends at once never runs the destructor. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ending = PTHREAD_COND_INITIALIZER;
static int ended = 0;
static int heldOnce = 0;

static int isRescanThread(void)
{
    char name[17] = { 0 };
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return strcmp(name, "DeviceRescan") == 0;
}

static void holdIfArmed(const char* path)
{
    const char* node = getenv("KN5_HOLD_NODE");
    const char* armed = getenv("KN5_HOLD_ARMED");
    const char* mark = getenv("KN5_HOLD_MARK");
    if (!node || !armed || !mark || !path || strcmp(path, node) != 0 || !isRescanThread()
        || access(armed, F_OK) != 0)
        return;
    pthread_mutex_lock(&lock);
    if (heldOnce) {
        pthread_mutex_unlock(&lock);
        return;
    }
    heldOnce = 1;
    FILE* file = fopen(mark, "w");
    if (file)
        fclose(file);
    while (!ended)
        pthread_cond_wait(&ending, &lock);
    pthread_mutex_unlock(&lock);
}

typedef int (*OpenFunction)(const char*, int, ...);

static int openNext(const char* name, const char* path, int flags, va_list arguments)
{
    const OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, name);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    holdIfArmed(path);
    return next(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = openNext("open", path, flags, arguments);
    va_end(arguments);
    return handle;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int handle = openNext("open64", path, flags, arguments);
    va_end(arguments);
    return handle;
}

/* Whether a thread of the process is named as the rescan's. */
static int rescanThreadLives(void)
{
    DIR* tasks = opendir("/proc/self/task");
    int found = 0;
    if (!tasks)
        return 0;
    for (struct dirent* task; !found && (task = readdir(tasks));) {
        char path[300], name[32] = { 0 };
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        FILE* comm = fopen(path, "r");
        if (!comm)
            continue;
        found = fgets(name, sizeof name, comm) && strcmp(name, "DeviceRescan\n") == 0;
        fclose(comm);
    }
    closedir(tasks);
    return found;
}

__attribute__((destructor)) static void letTheRescanGoOn(void)
{
    pthread_mutex_lock(&lock);
    ended = 1;
    const int held = heldOnce;
    pthread_cond_broadcast(&ending);
    pthread_mutex_unlock(&lock);
    if (!held)
        return;
    /* The rescan reads what it reads before the process is gone, however long that takes. */
    const struct timespec pause = { 0, 10 * 1000 * 1000 };
    for (int tries = 0; tries < 3000 && rescanThreadLives(); ++tries)
        nanosleep(&pause, NULL);
}
