/* The lock of the non-persistent store's mapping: one 64-bit word shared by
 * processes, naming its holder, and a count of its sleepers.
 *
 * The word is 0 when free; held, it holds the holder's pid (shifted left
 * by one; pids stay below 2^22) and above it a stamp of that process (the
 * low 32 bits of its start time), written by the one compare-and-swap that
 * takes it, so the holder is known from the moment it holds the lock. Its
 * lowest bit says that a taker may be asleep on it: the giver's exchange
 * sees it and only then wakes one (a futex on the word's low 32 bits). A
 * taker that finds it held spins on the word for a few microseconds (the
 * time a few holders keep it), then sleeps, a few milliseconds at a time;
 * each time its sleep ends with the same holder, it asks whether that
 * holder still lives (its pid and stamp), and takes over the lock of one
 * that died. A taker woken from its sleep keeps the sleepers' bit only
 * when others are counted asleep, so once contention ends, giving costs no
 * system call again (a taker killed while it sleeps stays counted: woken
 * takers then keep the bit, and each stretch of contention ends with one
 * wake too many). */
#ifndef VXM_NPLOCK_H
#define VXM_NPLOCK_H

#include <cstdint>

namespace vxm {

/* Alone in its cache line: the holder's work does not disturb its
 * spinning takers. All zero is a free lock. */
struct alignas(64) NpMutex {
  uint64_t word;
  uint32_t sleepers; /* takers between deciding to sleep and taking */
};

enum NpTake {
  NP_NOT_TAKEN,     /* try: held by another */
  NP_TAKEN,
  NP_TAKEN_OVER,    /* from a holder that died: what it guarded may be half done */
};

/* Takes the lock, waiting as long as its holder lives. */
NpTake np_take(NpMutex &m);
/* Takes the lock if it is free, without waiting. */
NpTake np_try_take(NpMutex &m);
void np_give(NpMutex &m);

/* The word this process's holding writes: its pid and stamp. */
uint64_t np_holder_self();
/* True while the process a held word names runs (false for a free one). */
bool np_holder_alive(uint64_t word);

}  // namespace vxm

#endif
