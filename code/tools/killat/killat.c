/* libhxkillat.so: kills the process at its Nth write or rename of a file in
 * one folder, as a power cut or "kill -9" would, to show what a save leaves
 * behind.  Loaded with LD_PRELOAD; does nothing without HX_KILL_DIR.
 *
 *   HX_KILL_DIR=<folder>   only files under this folder count (absolute)
 *   HX_KILL_AT=<n>         the nth counted call kills (1 = the first); 0 or
 *                          unset: nothing is killed, the calls are counted
 *   HX_KILL_TORN=1         a write that kills first writes half of its bytes
 *                          (a torn write); otherwise nothing of it
 *   HX_KILL_COUNT=<file>   at exit, the number of counted calls is written
 *                          here (to learn how many there are)
 *
 * Counted calls: write, pwrite, writev on a descriptor of a regular file
 * under the folder, and rename, renameat, renameat2 with the old or new
 * name under it.  A killed call kills with SIGKILL before it returns, so the
 * process gets no chance to clean up.  Writes that the C library makes
 * inside itself (fwrite, streams) do not pass through here; the saves that
 * matter write with write(2). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_long counted;
static long killAt = -1; /* -1: not read yet */
static char folder[PATH_MAX];
static size_t folderLen;
static int torn;

static void setup(void) {
    if (killAt >= 0) return;
    const char* dir = getenv("HX_KILL_DIR");
    const char* at = getenv("HX_KILL_AT");
    const char* t = getenv("HX_KILL_TORN");
    if (dir && *dir == '/' && strlen(dir) < sizeof(folder) - 1) {
        strcpy(folder, dir);
        folderLen = strlen(folder);
        while (folderLen > 1 && folder[folderLen - 1] == '/') folder[--folderLen] = '\0';
    }
    torn = t && *t == '1';
    killAt = at ? atol(at) : 0;
    if (killAt < 0) killAt = 0;
}

static int under(const char* path) {
    if (!folderLen || !path) return 0;
    char full[PATH_MAX];
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd))) return 0;
        if (snprintf(full, sizeof(full), "%s/%s", cwd, path) >= (int)sizeof(full)) return 0;
        path = full;
    }
    return strncmp(path, folder, folderLen) == 0 && (path[folderLen] == '/' || path[folderLen] == '\0');
}

static int fdUnder(int fd) {
    if (!folderLen) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return under(path);
}

/* Counts a call; true when this one kills. */
static int counts(void) {
    long n = atomic_fetch_add(&counted, 1) + 1;
    return killAt > 0 && n == killAt;
}

static void die(void) {
    raise(SIGKILL);
    _exit(137); /* not reached */
}

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);

/* The C library's function of that name. */
#define REAL(name)                  \
    static name##_fn real_##name;   \
    if (!real_##name) real_##name = (name##_fn)dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    setup();
    if (fdUnder(fd) && counts()) {
        if (torn && n > 1) real_write(fd, buf, n / 2);
        die();
    }
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    setup();
    if (fdUnder(fd) && counts()) {
        if (torn && n > 1) real_pwrite(fd, buf, n / 2, off);
        die();
    }
    return real_pwrite(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    REAL(writev);
    setup();
    if (fdUnder(fd) && counts()) {
        if (torn && cnt > 0 && iov[0].iov_len > 1) {
            struct iovec half = {iov[0].iov_base, iov[0].iov_len / 2};
            real_writev(fd, &half, 1);
        }
        die();
    }
    return real_writev(fd, iov, cnt);
}

int rename(const char* from, const char* to) {
    REAL(rename);
    setup();
    if ((under(from) || under(to)) && counts()) die();
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat);
    setup();
    /* Only names relative to the working directory or absolute are seen. */
    if (((fromDir == AT_FDCWD || from[0] == '/') && under(from)) ||
        ((toDir == AT_FDCWD || to[0] == '/') && under(to))) {
        if (counts()) die();
    }
    return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2);
    setup();
    if (((fromDir == AT_FDCWD || from[0] == '/') && under(from)) ||
        ((toDir == AT_FDCWD || to[0] == '/') && under(to))) {
        if (counts()) die();
    }
    return real_renameat2(fromDir, from, toDir, to, flags);
}

__attribute__((destructor)) static void report(void) {
    const char* file = getenv("HX_KILL_COUNT");
    if (!file || !*file) return;
    FILE* f = fopen(file, "w");
    if (!f) return;
    fprintf(f, "%ld\n", (long)atomic_load(&counted));
    fclose(f);
}
