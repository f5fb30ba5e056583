/*
 * Keeps the one answer of a page call in a slot that every copy of a Reply shares: deliver marks
 * the slot done and calls the sink, and the settle overloads turn a Result into a resolve or a
 * reject.
 */
#include "shell/core/ipc/page_call.hpp"

#include <mutex>

namespace shell {

struct Reply::Slot {
  explicit Slot(Sink s) : sink(std::move(s)) {}
  ~Slot() {
    if (!done && sink) sink(false, Json("the call ended without an answer"));
  }
  std::mutex mutex;
  Sink sink;
  bool done = false;
};

Reply::Reply(Sink sink) : slot_(std::make_shared<Slot>(std::move(sink))) {}

bool Reply::settled() const {
  // A default-made Reply has no slot: it counts as settled and drops every answer.
  if (!slot_) return true;
  std::lock_guard lock(slot_->mutex);
  return slot_->done;
}

void Reply::deliver(bool ok, ReplyPayload payload) const {
  if (!slot_) return;
  Sink sink;
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->done) return;
    slot_->done = true;
    sink = std::move(slot_->sink);
  }
  // The sink runs after the lock is let go, so a sink that asks settled() on this same reply does
  // not deadlock on the mutex.
  if (sink) sink(ok, std::move(payload));
}

void Reply::settle(Result<Json> outcome) const {
  if (!outcome) return reject(outcome.error().message);
  resolve(std::move(outcome).value());
}

void Reply::settle(Result<ReplyPayload> outcome) const {
  if (!outcome) return reject(outcome.error().message);
  deliver(true, std::move(outcome).value());
}

void Reply::settle(const Result<void>& outcome) const {
  if (!outcome) return reject(outcome.error().message);
  resolve(nullptr);
}

}  // namespace shell
