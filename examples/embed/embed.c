/* quorvan-embed: runs a quorvan proxy inside this program on a thread of its
 * own, prints the library's log lines, and stops the proxy on Ctrl-C.
 *
 *   quorvan-embed http|socks5 LISTEN_ADDR SERVER_ADDR
 *
 * LISTEN_ADDR is the local address of the proxy ("127.0.0.1:1081", port 0
 * for any free port), SERVER_ADDR the upstream SOCKS5 server. Exits 0 when
 * the proxy ran and stopped cleanly. */
#include <quorvan.h>
#include <stdio.h>
#include <string.h>

#include "platform.h"

enum { VERBOSITY_INFO = 3 };

struct proxy {
  uint32_t source_type;
  const char* listen_addr;
  const char* server_addr;
  int32_t result;
};

/* Called on any of the library's threads, never two at a time. */
static void print_log_line(uint32_t level, const char* message, void* context) {
  (void)level;
  (void)context;
  printf("%s\n", message);
  fflush(stdout);
}

/* Called on the proxy's thread once the socket is bound. */
static void on_listen(uint16_t port, void* context) {
  (void)context;
  printf("quorvan-embed: proxy listening on port %u\n", (unsigned)port);
  fflush(stdout);
  events_raise(EVENT_LISTENING);
}

static void run_proxy(void* argument) {
  struct proxy* proxy = argument;
  proxy->result =
      quorvan_run(proxy->source_type, proxy->listen_addr, proxy->server_addr, VERBOSITY_INFO, on_listen, NULL);
  events_raise(EVENT_RUN_ENDED);
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "http") != 0 && strcmp(argv[1], "socks5") != 0)) {
    fputs("usage: quorvan-embed http|socks5 LISTEN_ADDR SERVER_ADDR\n", stderr);
    return 2;
  }
  struct proxy proxy = {strcmp(argv[1], "http") == 0 ? 0u : 1u, argv[2], argv[3], 0};
  if (events_start() != 0) {
    fputs("quorvan-embed: cannot watch for the stop request\n", stderr);
    return 1;
  }

  /* The library that was loaded may be newer than the header built against. */
  printf("quorvan-embed: quorvan library %s, built against %d.%d.%d\n", quorvan_version(), QUORVAN_VERSION_MAJOR,
         QUORVAN_VERSION_MINOR, QUORVAN_VERSION_PATCH);
  quorvan_set_log_callback(print_log_line, NULL);
  worker* thread = worker_start(run_proxy, &proxy);
  if (thread == NULL) {
    fputs("quorvan-embed: cannot start the proxy thread\n", stderr);
    return 1;
  }

  /* A stop before the proxy listens would find nothing to stop, so it waits
   * for the announcement (or for the run to fail). */
  const int raised = events_wait(EVENT_STOP_REQUESTED | EVENT_RUN_ENDED);
  if ((raised & EVENT_STOP_REQUESTED) && !(events_wait(EVENT_LISTENING | EVENT_RUN_ENDED) & EVENT_RUN_ENDED)) {
    printf("quorvan-embed: quorvan_stop returned %d\n", (int)quorvan_stop());
  }
  worker_join(thread);
  printf("quorvan-embed: quorvan_run returned %d\n", (int)proxy.result);
  /* A run that failed by itself stays registered until a stop clears it. */
  if (proxy.result == QUORVAN_RUN_FAILED) printf("quorvan-embed: quorvan_stop returned %d\n", (int)quorvan_stop());
  quorvan_set_log_callback(NULL, NULL);
  return proxy.result == QUORVAN_RUN_STOPPED ? 0 : 1;
}
