// The quick channel's codec, fed what any process of the user could write to
// the socket. The first byte picks how the rest arrives: bit 0 puts the run
// key's frame in front (so that the fuzzer reaches the calls), the other
// bits the size of the pieces the bytes come in. The same bytes fed whole
// and in pieces must give the same calls and the same state; no call comes
// out of a connection that did not show the key; every call's id is short
// and answers go back to that id; a closed session stays closed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channel_codec.h"

namespace {

using namespace veldrane;
using namespace veldrane::channel;

const std::string kKey = "0123456789abcdef0123456789abcdef";

// A comparable form of what a session handed out.
std::string describe(const std::vector<Parsed>& out) {
  std::string s;
  for (const auto& p : out) {
    if (const auto* call = std::get_if<Incoming>(&p)) {
      s += "C" + call->id + "\n" + call->command + "\n" + call->args + "\n";
    } else if (const auto* refusal = std::get_if<Refusal>(&p)) {
      s += "R" + refusal->answer + "\n";
    } else if (std::holds_alternative<NewPage>(p)) {
      s += "P\n";
    } else {
      s += "I\n";
    }
  }
  return s;
}

void check_call(const Parsed& p) {
  if (const auto* call = std::get_if<Incoming>(&p)) {
    if (call->id.empty() || call->id.size() > kMaxIdLength) __builtin_trap();
    if (call->id.find('{') != std::string::npos) __builtin_trap();
    // What the page's half would send for it parses back to the same call.
    const Parsed again = parse_call(call_text(call->id, call->command, call->args));
    const auto* back = std::get_if<Incoming>(&again);
    if (!back || back->id != call->id || back->command != call->command) __builtin_trap();
  } else if (const auto* refusal = std::get_if<Refusal>(&p)) {
    const auto space = refusal->answer.find(' ');
    if (space == 0 || space == std::string::npos || space > kMaxIdLength) __builtin_trap();
    if (refusal->answer.compare(space, 2, " -") != 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string wire = (mode & 1) ? frame(kKey) : std::string();
  wire.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t piece = (mode >> 1) + 1;

  Session whole(kKey);
  const auto all = whole.feed(wire);

  Session split(kKey);
  std::vector<Parsed> pieces;
  for (std::size_t at = 0; at < wire.size(); at += piece) {
    const bool was_closed = split.state() == Session::State::Closed;
    auto got = split.feed(std::string_view(wire).substr(at, piece));
    if (was_closed && !got.empty()) __builtin_trap();
    for (auto& p : got) pieces.push_back(std::move(p));
  }
  if (describe(all) != describe(pieces) || whole.state() != split.state()) __builtin_trap();

  // Calls only after the key; the key shown is the run's.
  if (!all.empty() && (whole.state() == Session::State::Handshake || whole.shown_key() != kKey)) __builtin_trap();
  if (whole.state() == Session::State::Open && whole.shown_key() != kKey) __builtin_trap();
  for (const auto& p : all) check_call(p);

  // Any frame the session saw as a call, seen alone.
  check_call(parse_call(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  return 0;
}
