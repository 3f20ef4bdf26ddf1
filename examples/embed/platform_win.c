/*
 * Provides a worker thread and a set of sticky flags on top of Win32 primitives. The flags share
 * one int under a slim lock; raising ORs bits in and wakes all waiters, which recheck their mask
 * under the lock. Console events arrive through a handler that raises the stop flag.
 */
#include <windows.h>
#include <stdlib.h>

#include "platform.h"

static SRWLOCK events_lock = SRWLOCK_INIT;
static CONDITION_VARIABLE events_changed = CONDITION_VARIABLE_INIT;
static int events_raised;

/* The system calls this on a thread of its own. */
static BOOL WINAPI on_console_event(DWORD event) {
  /* FALSE hands other events, such as closing the console, to the next handler; TRUE below keeps
     the default handler from ending the process. */
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  events_raise(EVENT_STOP_REQUESTED);
  return TRUE;
}

int events_start(void) { return SetConsoleCtrlHandler(on_console_event, TRUE) ? 0 : -1; }

void events_raise(int flags) {
  AcquireSRWLockExclusive(&events_lock);
  events_raised |= flags;
  ReleaseSRWLockExclusive(&events_lock);
  /* Waking after the release loses nothing: a waiter tests the flags and goes to sleep as one step
     under the lock. */
  WakeAllConditionVariable(&events_changed);
}

int events_wait(int any_of) {
  AcquireSRWLockExclusive(&events_lock);
  while (!(events_raised & any_of)) SleepConditionVariableSRW(&events_changed, &events_lock, INFINITE, 0);
  const int raised = events_raised;
  ReleaseSRWLockExclusive(&events_lock);
  return raised;
}

struct worker {
  HANDLE thread;
  void (*body)(void*);
  void* argument;
};

static DWORD WINAPI run_worker(LPVOID context) {
  struct worker* thread = context;
  thread->body(thread->argument);
  return 0;
}

worker* worker_start(void (*body)(void*), void* argument) {
  struct worker* thread = malloc(sizeof *thread);
  if (thread == NULL) return NULL;
  thread->body = body;
  thread->argument = argument;
  thread->thread = CreateThread(NULL, 0, run_worker, thread, 0, NULL);
  if (thread->thread == NULL) {
    free(thread);
    return NULL;
  }
  return thread;
}

void worker_join(worker* thread) {
  WaitForSingleObject(thread->thread, INFINITE);
  CloseHandle(thread->thread);
  free(thread);
}
