/* The floor of a later start's hand-over: a bare program that finds the lock taken and writes
 * the activation token to the running instance's socket, nothing else.
 *   handover_floor RUNTIME_FOLDER */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* token = "{D48CA993-4925-41cb-8F59-ABAAAFCEF791}";
    char path[512];
    snprintf(path, sizeof path, "%s/{1AB792D6-EAF2-3267-9A84-9135681127B6}", argv[1]);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) return 1; /* no instance runs */
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", argv[1], token);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && connect(s, (struct sockaddr*)&address, sizeof address) == 0) send(s, token, strlen(token), MSG_NOSIGNAL);
    close(s);
    return 0;
}
