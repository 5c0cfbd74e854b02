#pragma once
// The quick channel's wire format, without any socket: what a connection
// sends is fed in as it arrives and comes out as calls, and answers go back
// as frames. A frame is a 32-bit little-endian length and that many bytes.
// The first frame is the run key (the handshake); every frame after it is a
// call, "<id>{json}", with the JSON naming the command and its arguments, or
// the new-page mark (kNewPageFrame).
// Answers are "<id> +json", "<id> -message", or for file contents "<id> *"
// and the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "serving.h"

namespace veldrane::channel {

inline constexpr std::size_t kMaxFrame = 64u << 20;  // far above any call; a larger length is a broken peer
inline constexpr std::size_t kMaxKeyFrame = 256;     // before the key, nothing larger is read
inline constexpr std::size_t kMaxIdLength = 40;

// The length head of a frame of `size` bytes, and a whole frame.
std::string frame_head(std::size_t size);
std::string frame(std::string_view payload);

// Whole frames out of bytes that arrive in pieces of any size.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max_frame = kMaxFrame) : max_(max_frame) {}
  void set_max(std::size_t max_frame) { max_ = max_frame; }
  void feed(std::string_view bytes);
  // The next whole frame, if one has arrived. Once a head announces more
  // than the limit the decoder is broken and gives nothing more.
  std::optional<std::string> next();
  bool broken() const { return broken_; }

 private:
  std::string buffer_;
  std::size_t at_ = 0;  // where the next frame's head starts in buffer_
  std::size_t max_;
  bool broken_ = false;
};

// A call as the channel carries it.
struct Incoming {
  std::string id;       // the caller's, echoed in the answer
  std::string command;
  std::string args;     // JSON text; "{}" when the call gave none
};

// A frame that is no call but names an id to answer to: the refusal goes back.
struct Refusal {
  std::string answer;  // a whole answer, "<id> -message"
};

// Nothing to answer: no id to answer to.
struct Ignored {};

// The web process has moved on to another page (a reload, a navigation): the
// calls before this mark were made by a page that is gone. The connection
// belongs to the web process and outlives its pages, and the socket keeps
// the order in which the page's half wrote, so the mark falls exactly
// between the calls of one page and those of the next.
struct NewPage {};
inline constexpr std::string_view kNewPageFrame = "@page";  // no call: it has no brace

using Parsed = std::variant<Incoming, Refusal, Ignored, NewPage>;

// One call's text, "<id>{json}": an id of 1 to kMaxIdLength visible ASCII
// bytes other than a space before the first brace, then a JSON object whose
// "command" is a string.
Parsed parse_call(std::string_view text);

// The text of a call as the page's half sends it.
std::string call_text(std::string_view id, std::string_view command, std::string_view args_json);

// A bridge answer in the channel's form: "+" and JSON text, "-" and the
// host's message for a failure, or "*" and the bytes of file contents where
// the way carries bytes (`carries_bytes`; a script message's reply reaches
// the page without them).
std::string answer_body(const HttpResponse& res, bool carries_bytes);
inline std::string answer(std::string_view id, std::string_view body) {
  std::string out(id);
  out += ' ';
  out += body;
  return out;
}

// One connection's side of the protocol, from its first byte: it is open
// until the handshake fails or a frame breaks the limits; while open, every
// whole call that arrived is handed out.
class Session {
 public:
  explicit Session(std::string key) : key_(std::move(key)), decoder_(kMaxKeyFrame) {}

  enum class State { Handshake, Open, Closed };
  State state() const { return state_; }
  // The key the connection showed, once it has shown the right one.
  const std::string& shown_key() const { return shown_; }

  // The calls, refusals and new-page marks that the bytes completed, in
  // order; the state says whether the connection is still to be read.
  std::vector<Parsed> feed(std::string_view bytes);

 private:
  std::string key_;
  std::string shown_;
  FrameDecoder decoder_;
  State state_ = State::Handshake;
};

}  // namespace veldrane::channel
