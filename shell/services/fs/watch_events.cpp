/*
 * Maps one inotify record to JSON watch events: each path that the record's name stands for gets
 * one event per change bit set, in kKinds order.
 */
#include "shell/services/fs/watch_events.hpp"

#include <sys/inotify.h>

namespace shell {
namespace {

struct Kind {
  std::uint32_t bit;
  const char* type;  // JSON of the event's type
};

// In the order in which the changes of one record happened.
constexpr Kind kKinds[] = {
    {IN_CREATE, R"({"create":{"kind":"any"}})"},
    {IN_MOVED_FROM, R"({"modify":{"kind":"rename","mode":"from"}})"},
    {IN_MOVED_TO, R"({"modify":{"kind":"rename","mode":"to"}})"},
    {IN_MODIFY, R"({"modify":{"kind":"any"}})"},
    {IN_ATTRIB, R"({"modify":{"kind":"any"}})"},
    {IN_DELETE, R"({"remove":{"kind":"any"}})"},
};

}  // namespace

std::uint32_t watched_changes() {
  std::uint32_t mask = 0;
  for (const auto& kind : kKinds) mask |= kind.bit;
  return mask;
}

std::vector<Json> events_of_record(const WatchedFolder& watched, std::uint32_t mask,
                                   std::string_view name) {
  std::vector<Json> events;
  // A record without a name gives no events.
  if (name.empty()) return events;
  // A set, so a path named both by the whole-folder watch and by an entry gets its events only
  // once.
  std::set<std::string> paths;
  if (watched.whole) {
    paths.insert((*watched.whole == "/" ? "" : *watched.whole) + "/" + std::string(name));
  }
  if (const auto entry = watched.entries.find(name); entry != watched.entries.end()) {
    paths.insert(entry->second.begin(), entry->second.end());
  }
  for (const auto& path : paths) {
    for (const auto& kind : kKinds) {
      // IN_MODIFY and IN_ATTRIB share a type, so a record with both bits gives two equal modify
      // events for each path.
      if (mask & kind.bit) {
        events.push_back(
            {{"type", Json::parse(kind.type)}, {"paths", {path}}, {"attrs", Json::object()}});
      }
    }
  }
  return events;
}

}  // namespace shell
