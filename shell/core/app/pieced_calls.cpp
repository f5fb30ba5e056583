/*
 * Tracks calls whose bodies the page sends in numbered pieces, keyed by the page's call id.
 * arrive() checks each piece against the call's sender, command, kind and expected index, then
 * marks the body as being read. piece_read() advances the index and either sets the next piece's
 * deadline or, after the last piece, removes and returns the whole body. A call takes a lane
 * ticket on its first piece, and each way of giving it up hands that ticket on with an empty task.
 */
#include "shell/core/app/pieced_calls.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "shell/core/os/large_pages.hpp"

namespace shell {
namespace {

// The bridge writes a few MiB a piece; the size of the first reservation is
// bounded all the same, as it is the page's word.
constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 30;
constexpr std::size_t kLongestCallId = 64;

template <class Number>
bool read_number(std::string_view text, Number& number) {
  // Succeeds only if the whole field parses, so "12x", an empty field, or a value too large for
  // Number all fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<BodyPiece> read_body_piece(std::string_view header) {
  std::string_view fields[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t space = header.find(' ');
    // Exactly three spaces are allowed: the first three fields must end in a space and the last
    // must not, so "c 0 2" and "c 0 2 9 x" are both refused.
    if ((space == std::string_view::npos) != (i == 3)) return std::nullopt;
    fields[i] = header.substr(0, space);
    header = space == std::string_view::npos ? std::string_view() : header.substr(space + 1);
  }
  BodyPiece piece;
  piece.call = std::string(fields[0]);
  const bool valid = !piece.call.empty() && piece.call.size() <= kLongestCallId &&
                     read_number(fields[1], piece.index) && read_number(fields[2], piece.count) &&
                     read_number(fields[3], piece.size) && piece.index < piece.count;
  if (!valid) return std::nullopt;
  return piece;
}

PiecedCalls::PiecedCalls(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

Result<std::shared_ptr<PiecedCalls::Body>> PiecedCalls::arrive(const BodyPiece& piece,
                                                               const void* sender,
                                                               std::string_view command,
                                                               bool raw_bytes, CallLanes& lanes) {
  auto found = arriving_.find(piece.call);
  if (piece.index == 0) {
    if (found != arriving_.end()) {
      // A repeated first piece gives up the call already arriving as well as refusing this one.
      give_up(piece.call, lanes);
      return fail("a call of the page began twice: " + piece.call);
    }
    if (arriving_.size() >= kMostArriving) {
      return fail("too many calls of the page are arriving at once");
    }
    auto body = std::make_shared<Body>();
    body->sender = sender;
    body->command = std::string(command);
    body->raw_bytes = raw_bytes;
    body->ticket = lanes.arrive(command);
    // The page's size hint is capped at 1 GiB before reserving, so a hint of 5 GiB reserves 1 GiB
    // and the buffer grows if more comes.
    const auto reserved = static_cast<std::size_t>(std::min(piece.size, kMostReserved));
    if (raw_bytes) {
      body->bytes.reserve(reserved);
      advise_large_pages(body->bytes.data(), body->bytes.capacity());
    } else {
      body->text.reserve(reserved);
      advise_large_pages(body->text.data(), body->text.capacity());
    }
    found = arriving_.emplace(piece.call, std::move(body)).first;
  } else if (found == arriving_.end()) {
    return fail("a piece of a call that is not arriving: " + piece.call);
  }
  Body& body = *found->second;
  // The piece must match the call's first piece: the same web view, command and kind, with no
  // piece still being read and the next index in order.
  if (body.sender != sender || body.command != command || body.raw_bytes != raw_bytes ||
      body.reading || piece.index != body.next) {
    give_up(piece.call, lanes);
    return fail("a piece of a call came out of turn: " + piece.call);
  }
  body.reading = true;
  return found->second;
}

std::shared_ptr<PiecedCalls::Body> PiecedCalls::piece_read(const BodyPiece& piece) {
  const auto found = arriving_.find(piece.call);
  // A call given up while its piece was being read is no longer here, and the reader's body is
  // then dropped.
  if (found == arriving_.end()) return nullptr;
  auto body = found->second;
  body->reading = false;
  ++body->next;
  if (!piece.last()) {
    body->due = now_() + kLongestSilence;
    return nullptr;
  }
  arriving_.erase(found);
  return body;
}

void PiecedCalls::give_up(std::string_view call, CallLanes& lanes) {
  const auto found = arriving_.find(call);
  if (found == arriving_.end()) return;
  lanes.ready(found->second->ticket, [] {});
  arriving_.erase(found);
}

void PiecedCalls::give_up(std::string_view call, const void* sender, std::string_view command,
                          CallLanes& lanes) {
  const auto found = arriving_.find(call);
  if (found == arriving_.end()) return;
  const Body& body = *found->second;
  if (body.sender == sender && body.command == command) give_up(call, lanes);
}

void PiecedCalls::give_up_from(const void* sender, CallLanes& lanes) {
  for (auto it = arriving_.begin(); it != arriving_.end();) {
    // The next iterator is taken before give_up erases the current entry, which would invalidate
    // it.
    const auto next = std::next(it);
    if (it->second->sender == sender) give_up(it->first, lanes);
    it = next;
  }
}

std::optional<PiecedCalls::Clock::time_point> PiecedCalls::give_up_overdue(CallLanes& lanes) {
  const auto now = now_();
  std::optional<Clock::time_point> next_due;
  for (auto it = arriving_.begin(); it != arriving_.end();) {
    const auto next = std::next(it);
    const Body& body = *it->second;
    // A call whose piece is being read has no running deadline, so it is skipped.
    if (!body.reading) {
      if (body.due <= now) {
        give_up(it->first, lanes);
      } else if (!next_due || body.due < *next_due) {
        next_due = body.due;
      }
    }
    it = next;
  }
  return next_due;
}

}  // namespace shell
