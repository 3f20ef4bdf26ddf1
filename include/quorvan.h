/* quorvan: a local HTTP or SOCKS5 proxy that relays every connection through
 * one upstream SOCKS5 server. The whole C interface of the library. */
#ifndef QUORVAN_H_
#define QUORVAN_H_

#include <stdint.h>

#if defined(_WIN32)
#if defined(QUORVAN_BUILDING_LIBRARY)
#define QUORVAN_API __declspec(dllexport)
#else
#define QUORVAN_API __declspec(dllimport)
#endif
#else
#define QUORVAN_API __attribute__((visibility("default")))
#endif

/* The version of this header: the library's too, as quorvan_version returns
 * it, its package's, and the SONAME's major (libquorvan.so.1). The build reads
 * these three lines. A minor version adds exports and removes none. */
#define QUORVAN_VERSION_MAJOR 1
#define QUORVAN_VERSION_MINOR 1
#define QUORVAN_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* The results of quorvan_run. */
enum QuorvanRunResult {
  QUORVAN_RUN_STOPPED = 0,          /* ended by quorvan_stop */
  QUORVAN_RUN_ALREADY_STARTED = -1, /* a proxy is running, or the runtime cannot be created */
  QUORVAN_RUN_FAILED = -2,          /* the proxy failed, a failed bind included */
  QUORVAN_RUN_INVALID_ARGUMENT = -3 /* an address is not valid UTF-8 or not an IP socket address,
                                       or the configuration document is not valid */
};

/* The results of quorvan_stop. */
enum QuorvanStopResult {
  QUORVAN_STOP_REQUESTED = 0,     /* the request was handed over */
  QUORVAN_STOP_NOT_STARTED = -1,  /* no proxy is started */
  QUORVAN_STOP_NO_RUNTIME = -2,   /* the runtime for sending cannot be created */
  QUORVAN_STOP_ALREADY_ENDED = -3 /* the proxy had already ended by itself */
};

/* Receives the port the proxy is bound to. The port travels zero-extended to
 * 32 bits, so a client that declares it as a 32-bit integer reads the same
 * value. Called once per run, on the thread that called quorvan_run. */
typedef void (*ListenCallback)(uint16_t port, void* context);

/* Receives one formatted log line. level: 1 Error, 2 Warn, 3 Info, 4 Debug,
 * 5 Trace. The text is valid only during the call. Calls never overlap; the
 * callback must not call back into the library. */
typedef void (*LogCallback)(uint32_t level, const char* message, void* context);

/* Runs a proxy until quorvan_stop ends it; blocks the calling thread.
 *   source_type: 0 HTTP front, any other value SOCKS5 front (the mixed
 *   front, both on one port, runs through quorvan_run_config).
 *   listen_addr, server_addr: "1.2.3.4:80" or "[::1]:80", UTF-8.
 *   verbosity: 0 Off, 1 Error, 2 Warn, 3 Info, 4 Debug, 5 Trace; above 5
 *   counts as Trace.
 *   on_listen: may be null; context is handed back to it unchanged.
 * Returns one of the QuorvanRunResult values. */
QUORVAN_API int32_t quorvan_run(uint32_t source_type, const char* listen_addr, const char* server_addr,
                                uint32_t verbosity, ListenCallback on_listen, void* context);

/* Runs a proxy as quorvan_run does, from the configuration's JSON form: the
 * object the "config: " record prints, UTF-8. A member left out keeps its
 * default; null unsets an optional one:
 *   {"source_type": "Socks5", "listen_addr": "127.0.0.1:1081",
 *    "server_addr": "127.0.0.1:1080", "username": "me", "password": "secret",
 *    "verbosity": "Info"}
 * Members: source_type ("Http", "Socks5", or "Mixed": one port that serves
 * a client whose first byte is X'05' as SOCKS5 and any other as HTTP, with
 * the same credentials and access rules for both), listen_addr, server_addr,
 * username and password (the local fronts' credentials), s5_username and
 * s5_password (the upstream's), acl_file, verbosity ("Off" ... "Trace").
 * On the SOCKS5 and mixed fronts username and password may hold 255 bytes each, as
 * RFC 1929 does. An unknown member, a wrong type, invalid JSON or a longer
 * credential returns
 * QUORVAN_RUN_INVALID_ARGUMENT with an Error record naming it; the level of
 * that record is the default, Info, since the document's own is unknown.
 * Results and the stop rule are those of quorvan_run. */
QUORVAN_API int32_t quorvan_run_config(const char* config_json, ListenCallback on_listen, void* context);

/* The texts of source_type and verbosity in the JSON form, for a program
 * that writes the document. */
#define QUORVAN_SOURCE_TYPE_HTTP "Http"
#define QUORVAN_SOURCE_TYPE_SOCKS5 "Socks5"
#define QUORVAN_SOURCE_TYPE_MIXED "Mixed"
#define QUORVAN_VERBOSITY_OFF "Off"
#define QUORVAN_VERBOSITY_ERROR "Error"
#define QUORVAN_VERBOSITY_WARN "Warn"
#define QUORVAN_VERBOSITY_INFO "Info"
#define QUORVAN_VERBOSITY_DEBUG "Debug"
#define QUORVAN_VERBOSITY_TRACE "Trace"

/* Asks the running proxy to end and returns without waiting for it.
 * Returns one of the QuorvanStopResult values. Call it once after every run
 * before running again. */
QUORVAN_API int32_t quorvan_stop(void);

/* Replaces the log callback; a null callback discards the records. May be
 * called at any time from any thread. */
QUORVAN_API void quorvan_set_log_callback(LogCallback callback, void* context);

/* The loaded library's version, "MAJOR.MINOR.PATCH": static text. A client
 * compares it with the QUORVAN_VERSION_ macros it was built with. Added in
 * 1.1; an older library lacks the export, so look it up as optional. */
QUORVAN_API const char* quorvan_version(void);

/* Texts for the results: quorvan_run_result_text for those of quorvan_run
 * and quorvan_run_config, quorvan_stop_result_text for those of
 * quorvan_stop. The two calls give the same numbers different meanings, so
 * each has its own. Static text, never null; a code the call does not
 * return gets a text saying so. Added in 1.1. */
QUORVAN_API const char* quorvan_run_result_text(int32_t code);
QUORVAN_API const char* quorvan_stop_result_text(int32_t code);

/* The traffic of the run started last. The struct only grows at its end:
 * the caller sets size to sizeof(QuorvanStats) of its header, and the library
 * fills no more than that many bytes, whole members only, and writes to size
 * how many it filled (never more than its own sizeof(QuorvanStats)). */
typedef struct QuorvanStats {
  uint32_t size;     /* set by the caller; set by the library to the bytes it filled */
  uint32_t reserved; /* set to 0 */
  /* Payload relayed: tunnel bytes once the tunnel is open, plain HTTP heads
   * and bodies as forwarded, UDP datagram payloads. */
  uint64_t bytes_from_clients;
  uint64_t bytes_to_clients;
  uint64_t open_tcp_tunnels;      /* CONNECT tunnels of either front */
  uint64_t open_http_connections; /* client connections the HTTP front serves, not yet a tunnel */
  uint64_t open_udp_associations;
  uint64_t connections_accepted;
  uint64_t upstream_failures;        /* requests the upstream server could not serve */
  uint64_t denied_by_rules;          /* requests and UDP datagrams the access rules refused */
  uint64_t failed_local_credentials; /* clients refused for missing or wrong credentials */
} QuorvanStats;

/* The results of quorvan_get_stats. */
enum QuorvanStatsResult {
  QUORVAN_STATS_FILLED = 0,
  QUORVAN_STATS_INVALID_ARGUMENT = -3 /* a null pointer, or a size smaller than the first two members */
};

/* Fills *stats, from any thread at any time: while a run goes on, its
 * counts so far; after it has ended, its totals, until the next run starts
 * (its open counts are then 0); before the first run, zeros. Returns one of
 * the QuorvanStatsResult values; on -3 nothing is written. Added in 1.1. */
QUORVAN_API int32_t quorvan_get_stats(QuorvanStats* stats);

#ifdef __cplusplus
}
#endif

#endif /* QUORVAN_H_ */
