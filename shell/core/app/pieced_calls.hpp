#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/app/call_lanes.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/protocol.hpp"
#include "shell/core/result.hpp"

namespace shell {

// One request of a call whose body the page sends in several: as the bridge
// writes it in the body piece header, "<call> <index> <count> <size>", where
// call is the page's id for the call, the same in each of its pieces, and
// size the whole body's size as the page reckons it (a hint, not a promise).
struct BodyPiece {
  std::string call;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint64_t size = 0;

  bool last() const { return index + 1 == count; }
};
std::optional<BodyPiece> read_body_piece(std::string_view header);

// The calls whose bodies are still arriving in pieces. A body of tens of MiB
// in one request holds the window while the web engine copies it, and every
// call sent after it waits behind it; in pieces, other calls pass between
// them. A call takes its place in its lane when its first piece arrives, so
// that a call the page sends after it in the same lane is still handed on
// after it. A call the page gives up, or whose next piece does not come in
// time, gives its place up, so that the calls after it in its lane go on.
// Used on the loop thread only, but for the body of a piece being read, which
// belongs to the reader until piece_read().
class PiecedCalls {
 public:
  using Clock = std::chrono::steady_clock;

  struct Body {
    const void* sender = nullptr;  // the web view whose page sends the call
    std::string command;
    bool raw_bytes = false;
    CallLanes::Ticket ticket;
    std::uint32_t next = 0;
    bool reading = false;
    Clock::time_point due;  // when the next piece must have come, while none is read
    std::string text;       // the JSON text of a call that is not raw bytes
    Bytes bytes;
  };

  // At most this many calls may be arriving at once; a first piece beyond
  // them is refused. The bridge holds the page's further large calls until
  // one of its own ends, so this is met only by a page that does not wait,
  // or one whose word that it gave a call up was lost, until that call's
  // silence runs out.
  static constexpr std::size_t kMostArriving = protocol::most_pieced_calls;
  // A page that stops sending the pieces of a call without a word (its
  // request for the next one failed, and so did the one that gives the call
  // up) would otherwise hold the call's lane and place until it reloads.
  static constexpr std::chrono::seconds kLongestSilence{10};

  explicit PiecedCalls(std::function<Clock::time_point()> now = Clock::now);

  // A piece of command arrived: the body to read it into, or why it is
  // refused. A refused piece of a call already arriving gives that call up.
  Result<std::shared_ptr<Body>> arrive(const BodyPiece& piece, const void* sender,
                                       std::string_view command, bool raw_bytes, CallLanes& lanes);

  // The piece has been read into its body; for the last piece, the whole
  // body, which is no longer arriving.
  std::shared_ptr<Body> piece_read(const BodyPiece& piece);

  // The page gave call up: gives it up if it is a call of sender and command
  // still arriving, handing its place in the lane on.
  void give_up(std::string_view call, const void* sender, std::string_view command,
               CallLanes& lanes);

  // Gives up every call of sender still arriving (its page is gone).
  void give_up_from(const void* sender, CallLanes& lanes);

  // Gives up every call whose next piece is overdue; when the next of the
  // others falls due, if any is waiting for a piece.
  std::optional<Clock::time_point> give_up_overdue(CallLanes& lanes);

 private:
  void give_up(std::string_view call, CallLanes& lanes);

  std::function<Clock::time_point()> now_;
  std::map<std::string, std::shared_ptr<Body>, std::less<>> arriving_;
};

}  // namespace shell
