// Calls whose bodies come in several requests: their place in the lanes and
// what is refused.
#include "shell/core/app/pieced_calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::BodyPiece;
using shell::read_body_piece;

// A header is exactly four fields, "call index count size", with single spaces between them. The
// refused forms include a missing or extra field, an index not below the count, a sign, hex, a
// leading, double or trailing space, and a count too large for 32 bits.
TEST(BodyPieceHeader, ReadsOnlyTheFourFieldsTheBridgeWrites) {
  const auto piece = read_body_piece("12-34 1 3 9437184");
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->call, "12-34");
  EXPECT_EQ(piece->index, 1u);
  EXPECT_EQ(piece->count, 3u);
  EXPECT_EQ(piece->size, 9437184u);
  // last() holds only for index count-1: piece 1 of 3 is not last, piece 2 of 3 is.
  EXPECT_FALSE(piece->last());
  EXPECT_TRUE(read_body_piece("a 2 3 0")->last());
  for (const char* refused : {"", "a 0 1", "a 0 1 5 6", "a 3 3 0", "a -1 3 0", "a 0 3 x", " 0 3 5",
                              "a  0 3 5", "a 0 3 5 ", "a 0x1 3 5", "a 0 99999999999 5"}) {
    EXPECT_FALSE(read_body_piece(refused)) << refused;
  }
  // A call name of 65 characters is refused.
  EXPECT_FALSE(read_body_piece(std::string(65, 'a') + " 0 2 5"));
}

using Clock = shell::PiecedCalls::Clock;

// The lambda captures `this`, so an Arrival must stay where it was built; a copy's clock lambda
// would read the original's `now`.
struct Arrival {
  shell::CallLanes lanes;
  Clock::time_point now;
  // The test moves time by setting `now` by hand.
  shell::PiecedCalls pieced{[this] { return now; }};
  std::vector<std::string> handed_on;
  // The address of `page` stands for the page that sends the pieces.
  const int page = 0;

  // Every piece declares a size of 64 and comes from `page` unless another sender is given.
  auto piece(const char* call, std::uint32_t index, std::uint32_t count,
             const char* command = "plugin:store|set", const void* sender = nullptr) {
    return pieced.arrive(BodyPiece{call, index, count, 64}, sender ? sender : &page, command, false,
                         lanes);
  }
  // A one-request call takes its place in its command's lane and is recorded once the lane hands
  // it on.
  void small_call(const char* command) {
    lanes.ready(lanes.arrive(command), [this, command] { handed_on.emplace_back(command); });
  }
};

TEST(PiecedCalls, TheFirstPieceTakesThePlaceInTheLaneAndTheLastHandsTheBodyOn) {
  Arrival arrival;
  auto first = arrival.piece("c", 0, 2);
  ASSERT_TRUE(first);
  first.value()->text += "{\"key\":";
  // piece_read gives back nothing until the last piece has been read.
  EXPECT_EQ(arrival.pieced.piece_read(BodyPiece{"c", 0, 2, 64}), nullptr);
  // Sent after the first piece: a call of the same lane waits, others do not.
  arrival.small_call("plugin:store|save");
  arrival.small_call("plugin:path|basename");
  EXPECT_EQ(arrival.handed_on, std::vector<std::string>{"plugin:path|basename"});

  auto last = arrival.piece("c", 1, 2);
  ASSERT_TRUE(last);
  last.value()->text += "1}";
  const auto whole = arrival.pieced.piece_read(BodyPiece{"c", 1, 2, 64});
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->text, "{\"key\":1}");
  // Readying the pieced call's ticket releases store|save queued behind it, which gives the order
  // basename, set, save.
  arrival.lanes.ready(whole->ticket, [&] { arrival.handed_on.emplace_back("plugin:store|set"); });
  EXPECT_EQ(arrival.handed_on, (std::vector<std::string>{"plugin:path|basename", "plugin:store|set",
                                                         "plugin:store|save"}));
}

TEST(PiecedCalls, APieceRefusedGivesItsCallUpAndTheLaneGoesOn) {
  struct Case {
    const char* name;
    void (*refuse)(Arrival&);
  };
  const int other_page = 0;
  // The value is static because the case lambdas capture nothing; that is how they convert to
  // plain function pointers.
  static const void* other = &other_page;
  const Case cases[] = {
      {"a piece out of turn", [](Arrival& a) { EXPECT_FALSE(a.piece("c", 2, 3)); }},
      {"a piece while the last is read",
       [](Arrival& a) {
         EXPECT_TRUE(a.piece("c", 1, 3));
         EXPECT_FALSE(a.piece("c", 2, 3));
       }},
      {"another command", [](Arrival& a) { EXPECT_FALSE(a.piece("c", 1, 3, "write_file")); }},
      {"another page",
       [](Arrival& a) { EXPECT_FALSE(a.piece("c", 1, 3, "plugin:store|set", other)); }},
      {"the call begun again", [](Arrival& a) { EXPECT_FALSE(a.piece("c", 0, 3)); }},
      {"its page gone", [](Arrival& a) { a.pieced.give_up_from(&a.page, a.lanes); }},
      {"its page gave it up",
       [](Arrival& a) { a.pieced.give_up("c", &a.page, "plugin:store|set", a.lanes); }},
      {"its next piece overdue",
       [](Arrival& a) {
         a.now += shell::PiecedCalls::kLongestSilence;
         EXPECT_EQ(a.pieced.give_up_overdue(a.lanes), std::nullopt);
       }},
  };
  // Each case starts call "c" as piece 0 of 3 and queues store|save behind it, then refuses the
  // call. The lane must then move on, and "c" may not go on.
  for (const auto& [name, refuse] : cases) {
    Arrival arrival;
    ASSERT_TRUE(arrival.piece("c", 0, 3)) << name;
    arrival.pieced.piece_read(BodyPiece{"c", 0, 3, 64});
    arrival.small_call("plugin:store|save");
    EXPECT_TRUE(arrival.handed_on.empty()) << name;
    refuse(arrival);
    EXPECT_EQ(arrival.handed_on, std::vector<std::string>{"plugin:store|save"}) << name;
    EXPECT_FALSE(arrival.piece("c", 1, 3)) << name;
    // Nor does it keep a place among the calls arriving.
    for (std::size_t i = 0; i < shell::PiecedCalls::kMostArriving; ++i) {
      EXPECT_TRUE(arrival.piece(std::to_string(i).c_str(), 0, 2)) << name;
    }
  }
}

TEST(PiecedCalls, OnlySilenceWhileACallWaitsForItsNextPieceGivesItUp) {
  Arrival arrival;
  const auto second = shell::PiecedCalls::kLongestSilence - std::chrono::seconds(1);
  ASSERT_TRUE(arrival.piece("c", 0, 3));
  // However long a piece takes to be read, the silence counts from its end.
  arrival.now += 3 * shell::PiecedCalls::kLongestSilence;
  EXPECT_EQ(arrival.pieced.give_up_overdue(arrival.lanes), std::nullopt);
  arrival.pieced.piece_read(BodyPiece{"c", 0, 3, 64});
  // give_up_overdue returns the time of the next deadline.
  EXPECT_EQ(arrival.pieced.give_up_overdue(arrival.lanes),
            arrival.now + shell::PiecedCalls::kLongestSilence);
  arrival.now += second;
  // One second before the deadline, the deadline is still one second away.
  EXPECT_EQ(arrival.pieced.give_up_overdue(arrival.lanes), arrival.now + std::chrono::seconds(1));
  ASSERT_TRUE(arrival.piece("c", 1, 3));
  arrival.pieced.piece_read(BodyPiece{"c", 1, 3, 64});
  arrival.now += second;
  // Reading piece 1 restarted the silence, so this wait is short of the limit and the call
  // survives.
  arrival.pieced.give_up_overdue(arrival.lanes);
  // Only the page's own call of that command is given up at its word.
  const int other_page = 0;
  // A give_up from another page, or for another command, leaves "c" alone.
  arrival.pieced.give_up("c", &other_page, "plugin:store|set", arrival.lanes);
  arrival.pieced.give_up("c", &arrival.page, "write_file", arrival.lanes);
  ASSERT_TRUE(arrival.piece("c", 2, 3));
  EXPECT_NE(arrival.pieced.piece_read(BodyPiece{"c", 2, 3, 64}), nullptr);
}

TEST(PiecedCalls, OnlySoManyCallsArriveAtOnce) {
  Arrival arrival;
  for (std::size_t i = 0; i < shell::PiecedCalls::kMostArriving; ++i) {
    ASSERT_TRUE(arrival.piece(std::to_string(i).c_str(), 0, 2));
  }
  // The call one past kMostArriving is refused.
  const auto refused = arrival.piece("one more", 0, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "too many calls of the page are arriving at once");
  // The refused call took no place: a later call of its lane is not held.
  arrival.pieced.give_up_from(&arrival.page, arrival.lanes);
  arrival.small_call("plugin:store|save");
  EXPECT_EQ(arrival.handed_on, std::vector<std::string>{"plugin:store|save"});
}

}  // namespace
