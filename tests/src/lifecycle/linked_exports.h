// The exports of the quorvan library a test links, in the form a host gets
// them by loading the library.
#pragma once

#include "quorvan.h"
#include "quorvan_library.h"

namespace quorvan::test {

inline cli::QuorvanExports LinkedExports() {
  return {&quorvan_run,
          &quorvan_stop,
          &quorvan_set_log_callback,
          &quorvan_run_config,
          &quorvan_version,
          &quorvan_run_result_text,
          &quorvan_stop_result_text};
}

}  // namespace quorvan::test
