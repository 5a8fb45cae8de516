/* Preloaded into a program under test: notes when the program's libraries are loaded and set up,
 * the moment before its own code runs, as wall-clock ms in $HOME/.main-entered. Only the first
 * process writes it: the probe takes itself out of the environment its children inherit. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void NoteMainEntered(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsetenv("LD_PRELOAD");
    const char* home = getenv("HOME");
    if (!home) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/.main-entered", home);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    char text[64];
    const int n = snprintf(text, sizeof text, "%.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
    const ssize_t written = n > 0 ? write(fd, text, (size_t)n) : 0;
    (void)written; /* a failed write leaves the figure missing, nothing else */
    close(fd);
}
