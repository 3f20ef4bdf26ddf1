/* What the example needs from the system: a worker thread, and flags that
 * any thread can raise and the main thread can wait for. The stop request is
 * raised by SIGINT or SIGTERM on POSIX systems, by Ctrl-C or Ctrl-Break on
 * Windows. */
#ifndef QUORVAN_EMBED_PLATFORM_H_
#define QUORVAN_EMBED_PLATFORM_H_

enum {
  EVENT_STOP_REQUESTED = 1,
  EVENT_LISTENING = 2,
  EVENT_RUN_ENDED = 4,
};

/* Starts listening for the stop request. Call it before any other thread is
 * started. Returns 0 on success. */
int events_start(void);

/* Raises the flags; callable from any thread. */
void events_raise(int flags);

/* Blocks until at least one of the flags in any_of is raised; returns every
 * flag raised so far. */
int events_wait(int any_of);

typedef struct worker worker;

/* Runs body(argument) on a new thread; null when the thread cannot start. */
worker* worker_start(void (*body)(void*), void* argument);

/* Waits for the thread to end and releases it. */
void worker_join(worker* thread);

#endif /* QUORVAN_EMBED_PLATFORM_H_ */
