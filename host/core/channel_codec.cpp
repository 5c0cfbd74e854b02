/*
 * Turns the channel's bytes into calls and the bridge's responses into answer text. Session::feed
 * passes incoming bytes to its FrameDecoder, takes whole frames out, spends the first on the key
 * check and hands the later ones to parse_call. The session's state and the decoder's limit change
 * together: small until the key is shown, large afterwards. On the way back answer_body picks the
 * leading mark, answer puts the id before it, and frame adds the length.
 */
#include "channel_codec.h"

#include <nlohmann/json.hpp>

#include "run_key.h"

namespace veldrane::channel {

// Lowest byte first: 300 is 0x12C and becomes 2C 01 00 00. The size must fit in 32 bits, as the
// cast keeps no more.
std::string frame_head(std::size_t size) {
  const auto len = static_cast<std::uint32_t>(size);
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((len >> shift) & 0xFF));
  return out;
}

std::string frame(std::string_view payload) { return frame_head(payload.size()).append(payload); }

void FrameDecoder::feed(std::string_view bytes) {
  if (broken_) return;
  // What was taken is let go before more is kept, so a long-lived connection
  // holds at most one frame and a piece.
  if (at_ > 0 && at_ == buffer_.size()) {
    buffer_.clear();
    at_ = 0;
  } else if (at_ > 0 && at_ >= buffer_.size() / 2) {
    // Waiting until about half the buffer is used keeps the cost of moving the rest in proportion
    // to the bytes dropped.
    buffer_.erase(0, at_);
    at_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> FrameDecoder::next() {
  if (broken_ || buffer_.size() - at_ < 4) return std::nullopt;
  // Read as unsigned, or a byte of 0x80 and above would turn negative and spoil the length.
  const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
  const std::size_t len = static_cast<std::size_t>(head[0]) | (static_cast<std::size_t>(head[1]) << 8) |
                          (static_cast<std::size_t>(head[2]) << 16) | (static_cast<std::size_t>(head[3]) << 24);
  // Judged from the head alone, before any of the body is waited for. Past a refused length no
  // later frame boundary can be found, so the decoder stays broken.
  if (len > max_) {
    broken_ = true;
    buffer_.clear();
    at_ = 0;
    return std::nullopt;
  }
  // at_ has not moved, so the same head is read again once more bytes are in.
  if (buffer_.size() - at_ - 4 < len) return std::nullopt;
  std::string out = buffer_.substr(at_ + 4, len);
  at_ += 4 + len;
  return out;
}

Parsed parse_call(std::string_view text) {
  const auto at = text.find('{');
  if (at == 0 || at == std::string_view::npos || at > kMaxIdLength) return Ignored{};
  // The answer is read back up to its first space: an id is visible ASCII
  // without one, or it could not be told from the answer.
  for (const char c : text.substr(0, at))
    if (c < '!' || c > '~') return Ignored{};
  std::string id(text.substr(0, at));
  // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
  // object and so is refused below.
  auto message = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), nullptr, false);
  if (!message.is_object()) return Refusal{answer(id, "-request refused: not a call")};
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return Refusal{answer(id, "-request refused: not a call")};
  auto args = message.find("args");
  Incoming call{std::move(id), command->get<std::string>(), args == message.end() ? "{}" : args->dump()};
  return call;
}

std::string call_text(std::string_view id, std::string_view command, std::string_view args_json) {
  std::string out(id);
  out += R"({"command":)";
  out += nlohmann::json(std::string(command)).dump();
  out += R"(,"args":)";
  // Goes in as it stands, so it must already be valid JSON; the command is quoted and escaped by
  // the library.
  out += args_json;
  out += '}';
  return out;
}

std::string answer_body(const HttpResponse& res, bool carries_bytes) {
  // Comes before the content type is looked at, so a failure with a JSON body is still a "-"
  // answer.
  if (res.status < 200 || res.status >= 300) return "-" + std::string(res.body.begin(), res.body.end());
  if (res.content_type.rfind("application/octet-stream", 0) == 0) {
    if (!carries_bytes) return "-file contents travel only as a request";
    // A frame's length is 32 bits; no page could hold such a file anyway.
    if (res.body.size() > 0xFFFFFFF0u) return "-the file is too large to read";
    std::string bytes;
    bytes.reserve(res.body.size() + 1);
    bytes.push_back('*');
    bytes.append(res.body.begin(), res.body.end());
    return bytes;
  }
  std::string json;
  if (res.content_type.rfind("application/json", 0) == 0) {
    json.assign(res.body.begin(), res.body.end());
  } else if (!res.body.empty()) {
    // By default dump throws on invalid UTF-8; `replace` puts U+FFFD in its place.
    json = nlohmann::json(std::string(res.body.begin(), res.body.end()))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return "+" + (json.empty() ? std::string("null") : json);
}

std::vector<Parsed> Session::feed(std::string_view bytes) {
  std::vector<Parsed> out;
  if (state_ == State::Closed) return out;
  decoder_.feed(bytes);
  while (state_ != State::Closed) {
    auto next = decoder_.next();
    if (!next) break;
    if (state_ == State::Handshake) {
      // Constant time, and an empty key never opens a connection.
      if (key_.empty() || !keys_equal(*next, key_)) {
        state_ = State::Closed;
        break;
      }
      shown_ = std::move(*next);
      state_ = State::Open;
      // Must happen before the next turn of the loop, since a call longer than the key's limit may
      // already be in the buffer.
      decoder_.set_max(kMaxFrame);
      continue;
    }
    if (*next == kNewPageFrame) {
      out.emplace_back(NewPage{});
    } else {
      out.push_back(parse_call(*next));
    }
  }
  // Checked after the loop, so calls completed ahead of the bad head are still returned.
  if (decoder_.broken()) state_ = State::Closed;
  return out;
}

}  // namespace veldrane::channel
