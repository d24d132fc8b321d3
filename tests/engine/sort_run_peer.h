// SortRunPeer: what the tests see of a SortRun beyond its interface: the
// workers held at the pause gate, an observer of the reader's fills and
// the queue's bounds.

#ifndef VELMORA_TESTS_ENGINE_SORT_RUN_PEER_H_
#define VELMORA_TESTS_ENGINE_SORT_RUN_PEER_H_

#include "base/mutex.h"
#include "engine/sort_run.h"

namespace velmora::testing {

class SortRunPeer {
 public:
  // Workers held at the pause gate right now.
  static int WorkersAtPauseGate(const SortRun& run) {
    MutexLock lock(&run.pauseLock_);
    return run.workersAtGate_;
  }

  // Observes the next runs' fills; set between runs.
  static void SetQueueProbe(SortRun* run, QueueProbe* probe) {
    run->probe_ = probe;
  }

  // Bounds the next runs' queue; set between runs.
  static void SetQueueBounds(SortRun* run, const QueueBounds& bounds) {
    run->queueBounds_ = bounds;
  }
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_ENGINE_SORT_RUN_PEER_H_
