/*
 * Provides a worker thread and a set of sticky flags on top of POSIX threads. The flags share one
 * int under a mutex; raising ORs bits in and broadcasts, and each waiter rechecks its own mask
 * after waking. A detached thread turns a stop signal into a flag like the others. No flag is
 * cleared, so waiting for one already raised returns at once.
 */
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include "platform.h"

static pthread_mutex_t events_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t events_changed = PTHREAD_COND_INITIALIZER;
static int events_raised;
static sigset_t stop_signals;

/* SIGINT and SIGTERM stay blocked in every thread, so that this one thread
 * takes them with sigwait and nothing runs inside a signal handler. */
static void* wait_for_stop_signal(void* unused) {
  (void)unused;
  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  events_raise(EVENT_STOP_REQUESTED);
  return NULL;
}

int events_start(void) {
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  /* New threads inherit this mask, so it must be set before the first pthread_create; a thread
     with the signals unblocked could take one and end the process by default action. */
  if (pthread_sigmask(SIG_BLOCK, &stop_signals, NULL) != 0) return -1;
  pthread_t waiter;
  if (pthread_create(&waiter, NULL, wait_for_stop_signal, NULL) != 0) return -1;
  return pthread_detach(waiter);
}

void events_raise(int flags) {
  pthread_mutex_lock(&events_mutex);
  events_raised |= flags;
  pthread_cond_broadcast(&events_changed);
  pthread_mutex_unlock(&events_mutex);
}

int events_wait(int any_of) {
  pthread_mutex_lock(&events_mutex);
  while (!(events_raised & any_of)) pthread_cond_wait(&events_changed, &events_mutex);
  const int raised = events_raised;
  pthread_mutex_unlock(&events_mutex);
  return raised;
}

struct worker {
  pthread_t thread;
  void (*body)(void*);
  void* argument;
};

static void* run_worker(void* context) {
  struct worker* thread = context;
  thread->body(thread->argument);
  return NULL;
}

/* The heap block must outlive the new thread's reads of it, so worker_join frees it only after the
   join. */
worker* worker_start(void (*body)(void*), void* argument) {
  struct worker* thread = malloc(sizeof *thread);
  if (thread == NULL) return NULL;
  thread->body = body;
  thread->argument = argument;
  if (pthread_create(&thread->thread, NULL, run_worker, thread) != 0) {
    free(thread);
    return NULL;
  }
  return thread;
}

void worker_join(worker* thread) {
  pthread_join(thread->thread, NULL);
  free(thread);
}
