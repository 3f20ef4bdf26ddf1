/* A stand-in for a quorvan library older than 1.1: the four exports 1.0 had
 * and no others. A run fails at once, which is all the test needs of it. */
#include "quorvan.h"

int32_t quorvan_run(uint32_t source_type, const char* listen_addr, const char* server_addr, uint32_t verbosity,
                    ListenCallback on_listen, void* context) {
  (void)source_type, (void)listen_addr, (void)server_addr, (void)verbosity, (void)on_listen, (void)context;
  return QUORVAN_RUN_FAILED;
}

int32_t quorvan_run_config(const char* config_json, ListenCallback on_listen, void* context) {
  (void)config_json, (void)on_listen, (void)context;
  return QUORVAN_RUN_FAILED;
}

int32_t quorvan_stop(void) { return QUORVAN_STOP_ALREADY_ENDED; }

void quorvan_set_log_callback(LogCallback callback, void* context) { (void)callback, (void)context; }
