// A C HTTP server under load (a thread per connection, keep-alive), for the real before/after
// pairs that perfwatch-report's comparison is tried on. The leak mallocs 16 KiB per request, and
// fills it, and never frees it; the fix frees it.
//
// Usage: server PORT [keep=N]
//   keep=1  every request's 16 KiB is kept: the leak
//   keep=N  every Nth request's is kept: a leak slowed down N times
//   keep=0  every request's is freed: the fix
// It prints "ready" once it listens on 127.0.0.1:PORT.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kRequestBytes = 16 * 1024, kBuffer = 65536 };
static int keep = 1;
static atomic_long served;

static void* Serve(void* argument) {
  int fd = (int)(long)argument;
  char* buffer = malloc(kBuffer);
  size_t have = 0;
  for (;;) {
    char* end = NULL;
    while ((end = memmem(buffer, have, "\r\n\r\n", 4)) == NULL) {
      ssize_t got = have < kBuffer ? read(fd, buffer + have, kBuffer - have) : -1;
      if (got <= 0) goto done;
      have += (size_t)got;
    }
    size_t head = (size_t)(end - buffer) + 4, length = 0;
    char* field = memmem(buffer, head, "Content-Length:", 15);
    if (field != NULL) length = strtoul(field + 15, NULL, 10);
    while (have < head + length) {
      ssize_t got = have < kBuffer ? read(fd, buffer + have, kBuffer - have) : -1;
      if (got <= 0) goto done;
      have += (size_t)got;
    }
    char* work = malloc(kRequestBytes);
    memset(work, (int)length, kRequestBytes);
    long id = atomic_fetch_add(&served, 1) + 1;
    if (keep == 0 || id % keep != 0) free(work);
    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    if (write(fd, answer, sizeof answer - 1) < 0) goto done;
    memmove(buffer, buffer + head + length, have - head - length);
    have -= head + length;
  }
done:
  free(buffer);
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: server PORT [keep=N]\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (strncmp(argv[i], "keep=", 5) != 0) {
      fprintf(stderr, "server: unknown argument %s\n", argv[i]);
      return 2;
    }
    keep = atoi(argv[i] + 5);
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1]))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 64) != 0) {
    perror("server");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    pthread_t thread;
    if (pthread_create(&thread, NULL, Serve, (void*)(long)fd) == 0) pthread_detach(thread);
    else close(fd);
  }
}
