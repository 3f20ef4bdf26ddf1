// The exports that return static text: the library's version and the
// meanings of the result codes. Nothing here can throw, so none needs a catch.
#include <cstdint>

#include "quorvan.h"

extern "C" {

// QUORVAN_VERSION_TEXT comes from the build, which reads the numbers of
// quorvan.h.
QUORVAN_API const char* quorvan_version(void) { return QUORVAN_VERSION_TEXT; }

QUORVAN_API const char* quorvan_run_result_text(int32_t code) {
  switch (code) {
    case QUORVAN_RUN_STOPPED: return "the proxy ran and ended after quorvan_stop";
    case QUORVAN_RUN_ALREADY_STARTED: return "a proxy is already started, or the runtime cannot be created";
    case QUORVAN_RUN_FAILED:
      return "the proxy failed: bind (address in use, for instance), bound-address query or accept, or the acl file";
    case QUORVAN_RUN_INVALID_ARGUMENT:
      return "an argument is not valid: an address is not valid UTF-8 or not an IP socket address, or the "
             "configuration document is not valid";
    default: return "unknown code: not a result of quorvan_run or quorvan_run_config";
  }
}

QUORVAN_API const char* quorvan_stop_result_text(int32_t code) {
  switch (code) {
    case QUORVAN_STOP_REQUESTED: return "the stop was handed over; quorvan_run returns soon after";
    case QUORVAN_STOP_NOT_STARTED: return "no proxy is started";
    case QUORVAN_STOP_NO_RUNTIME:
      return "the runtime for sending the stop cannot be created; the proxy ends all the same";
    case QUORVAN_STOP_ALREADY_ENDED: return "the proxy had already ended by itself";
    default: return "unknown code: not a result of quorvan_stop";
  }
}

}  // extern "C"
