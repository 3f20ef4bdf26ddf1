// thread_hop_round_trip: what one hop between two threads costs on this
// machine. Two threads pass one byte back and forth over a loopback TCP
// connection, once where the scheduler puts them and once both pinned to one
// CPU. A tunnel's setup is a chain of such hops from one process to the
// next, each waking a thread that sleeps, so every relay added to the chain
// adds its hops at this price, however little work it does.
#pragma once

namespace zeq::bench {

enum class ThreadPlacement { Free, OneCpu };

// The median round trip in microseconds.
double MeasureThreadHopRoundTripMicros(ThreadPlacement placement);

}  // namespace zeq::bench
