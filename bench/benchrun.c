/* benchrun: runs a program with standard input read from a file and standard
 * output sent to a file, and prints one line per run:
 *
 *     WALL_US PEAK_RSS_KIB EXIT_STATUS WRITE_CALLS CPU_US DISK_BLOCKS
 *
 * WALL_US is the whole-process wall time from before the fork to the
 * child's exit, PEAK_RSS_KIB the child's peak resident memory (getrusage of the
 * child), WRITE_CALLS the write system calls it made as the kernel counts
 * them (syscw of /proc/PID/io, -1 where that is missing), CPU_US its user
 * and system time together, DISK_BLOCKS the blocks it read from the disk
 * (ru_inblock): more than 0 where a file it read was not in the page cache.
 *
 * Usage: benchrun [-i IN] [-o OUT] [-n RUNS] [-d FILE] PROGRAM [ARG...]
 *
 * -d FILE: before each run (outside the timing), FILE is written back and
 * dropped from the page cache (posix_fadvise POSIX_FADV_DONTNEED), so that
 * the run reads it from the disk.
 *
 * Plain C and nothing but libc, so that the little it adds to the child's
 * peak memory before exec is the same for every run.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowMicroseconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

/* The syscw figure of a child that has exited but is not reaped yet. */
static long long writeCalls(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
    FILE* io = fopen(path, "r");
    if (io == NULL) {
        return -1;
    }
    char line[128];
    long long calls = -1;
    while (fgets(line, sizeof line, io) != NULL) {
        if (strncmp(line, "syscw:", 6) == 0) {
            calls = atoll(line + 6);
        }
    }
    fclose(io);
    return calls;
}

static int usage(void) {
    fprintf(stderr, "usage: benchrun [-i IN] [-o OUT] [-n RUNS] [-d FILE] PROGRAM [ARG...]\n");
    return 2;
}

/* Writes FILE back and drops its pages from the page cache; 0 on success. */
static int dropFromCache(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror("benchrun: -d");
        return -1;
    }
    /* Dirty pages are not dropped: written back first. */
    int failed = fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0;
    if (failed) {
        perror("benchrun: -d");
    }
    close(fd);
    return failed ? -1 : 0;
}

int main(int argc, char** argv) {
    const char* in = "/dev/null";
    const char* out = "/dev/null";
    const char* drop = NULL;
    int runs = 1;
    int opt;
    while ((opt = getopt(argc, argv, "+i:o:n:d:")) != -1) {
        switch (opt) {
            case 'd': drop = optarg; break;
            case 'i': in = optarg; break;
            case 'o': out = optarg; break;
            case 'n': runs = atoi(optarg); break;
            default: return usage();
        }
    }
    if (optind >= argc || runs < 1) {
        return usage();
    }
    char** program = argv + optind;

    for (int run = 0; run < runs; ++run) {
        if (drop != NULL && dropFromCache(drop) != 0) {
            return 1;
        }
        long long start = nowMicroseconds();
        pid_t pid = fork();
        if (pid < 0) {
            perror("benchrun: fork");
            return 1;
        }
        if (pid == 0) {
            int inFd = open(in, O_RDONLY);
            int outFd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (inFd < 0 || outFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0) {
                perror("benchrun: redirect");
                _exit(127);
            }
            close(inFd);
            close(outFd);
            execvp(program[0], program);
            perror("benchrun: exec");
            _exit(127);
        }
        siginfo_t info;
        memset(&info, 0, sizeof info);
        while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0) {
            if (errno != EINTR) {
                perror("benchrun: waitid");
                return 1;
            }
        }
        long long wall = nowMicroseconds() - start;
        long long calls = writeCalls(pid);
        int status = 0;
        struct rusage usage;
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) {
                perror("benchrun: wait4");
                return 1;
            }
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        printf("%lld %ld %d %lld %lld %ld\n", wall, usage.ru_maxrss, code, calls, cpu, usage.ru_inblock);
        fflush(stdout);
    }
    return 0;
}
