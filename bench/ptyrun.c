/* ptyrun: runs a full-screen program on a pseudo-terminal of 80 x 25, types
 * KEYS once the screen shows MARK (its first screen is up), and prints one
 * line per run:
 *
 *     WALL_US FIRST_SCREEN_US PEAK_RSS_KIB EXIT_STATUS CPU_US
 *
 * WALL_US is the time from before the fork to the child's exit,
 * FIRST_SCREEN_US the time until MARK appeared in its output (-1 if it never
 * did), PEAK_RSS_KIB the child's peak resident memory, CPU_US its user and
 * system time (of its threads, not of programs it starts). A child still
 * running 20 s after its start is killed (exit status 124).
 *
 * Usage: ptyrun -m MARK -k KEYS [-C DIR] PROGRAM [ARG...]
 *
 * KEYS may hold \r, \n and \e. Plain C and libc only.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowMicroseconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static void unescape(const char* in, char* out) {
    for (; *in != '\0'; ++in) {
        if (in[0] == '\\' && in[1] == 'r') { *out++ = '\r'; ++in; }
        else if (in[0] == '\\' && in[1] == 'n') { *out++ = '\n'; ++in; }
        else if (in[0] == '\\' && in[1] == 'e') { *out++ = '\033'; ++in; }
        else *out++ = *in;
    }
    *out = '\0';
}

int main(int argc, char** argv) {
    const char* mark = NULL;
    const char* keysArg = NULL;
    const char* dir = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "+m:k:C:")) != -1) {
        switch (opt) {
            case 'm': mark = optarg; break;
            case 'k': keysArg = optarg; break;
            case 'C': dir = optarg; break;
            default: return 2;
        }
    }
    if (mark == NULL || keysArg == NULL || optind >= argc) {
        fprintf(stderr, "usage: ptyrun -m MARK -k KEYS [-C DIR] PROGRAM [ARG...]\n");
        return 2;
    }
    char keys[256];
    if (strlen(keysArg) >= sizeof keys) return 2;
    unescape(keysArg, keys);

    struct winsize size = {25, 80, 0, 0};
    int master = -1;
    long long start = nowMicroseconds();
    pid_t pid = forkpty(&master, NULL, NULL, &size);
    if (pid < 0) {
        perror("forkpty");
        return 2;
    }
    if (pid == 0) {
        if (dir != NULL && chdir(dir) != 0) _exit(126);
        execvp(argv[optind], argv + optind);
        _exit(127);
    }
    /* The output is searched for MARK in a window that keeps the last bytes
     * of the piece before, so that a MARK split between reads is found. */
    static char window[1 << 16];
    size_t kept = 0;
    size_t markLength = strlen(mark);
    long long firstScreen = -1;
    int typed = 0;
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        long long left = 20000 - (nowMicroseconds() - start) / 1000;
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, (int)left) <= 0) continue;
        ssize_t n = read(master, window + kept, sizeof window - kept - 1);
        if (n <= 0) break; /* EIO: the child has gone and closed the terminal */
        kept += (size_t)n;
        window[kept] = '\0';
        if (!typed && memmem(window, kept, mark, markLength) != NULL) {
            firstScreen = nowMicroseconds() - start;
            if (write(master, keys, strlen(keys)) < 0) break;
            typed = 1;
        }
        if (kept > markLength) {
            memmove(window, window + kept - markLength, markLength);
            kept = markLength;
        }
    }
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    long long wall = nowMicroseconds() - start;
    close(master);
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 124;
    long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                    usage.ru_stime.tv_usec;
    printf("%lld %lld %ld %d %lld\n", wall, firstScreen, usage.ru_maxrss, exitStatus, cpu);
    return 0;
}
