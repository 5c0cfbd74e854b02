/*
 * Checks the channel's wire format from the bottom up: frames, then single calls, then a whole
 * connection, then answers. Everything works on strings in memory, which lets the tests cut the
 * same bytes at different places and demand the same outcome. Wire data is built with the codec's
 * own frame, while the head helper writes a bare length for cases where the announced size and the
 * bytes that follow must disagree.
 */
#include "channel_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge.h"

namespace veldrane::channel {
namespace {

// Written out separately from frame_head, so a length can be announced without a payload of that
// size: a head past 64 MiB costs four bytes here.
std::string head(std::uint32_t len) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  return h;
}

// Frames split anywhere (one byte at a time, across heads, several in one
// piece) come out whole and in order.
TEST(FrameDecoder, WholeFramesFromAnySplit) {
  // The empty payload must still come out as a frame, 300 bytes need the second length byte (300
  // is 1 * 256 + 44), and the explicit 3 keeps the literal from being cut at its leading zero
  // byte.
  const std::vector<std::string> payloads = {"", "a", std::string(300, 'x'), std::string("\0\1\2", 3), "last"};
  std::string wire;
  for (const auto& p : payloads) wire += frame(p);
  // Pieces of 1 and 3 cut through heads, 4 is exactly a head's size, 7 drifts across the
  // boundaries, and the whole wire in one piece puts several frames in a single feed. The last
  // piece may be shorter, as substr stops at the end.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, wire.size()}) {
    FrameDecoder decoder;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      decoder.feed(std::string_view(wire).substr(at, piece));
      while (auto f = decoder.next()) out.push_back(*f);
    }
    EXPECT_EQ(out, payloads) << "pieces of " << piece;
    EXPECT_FALSE(decoder.broken());
  }
}

TEST(FrameDecoder, LengthPastTheLimitBreaksTheStream) {
  // The limit itself is allowed: 16 bytes pass and 17 break the stream.
  FrameDecoder decoder(16);
  decoder.feed(frame(std::string(16, 'a')));
  EXPECT_EQ(decoder.next(), std::string(16, 'a'));
  decoder.feed(head(17) + std::string(17, 'b') + frame("after"));
  // The whole 17-byte body and a good frame are already there, yet neither comes out: the decoder
  // does not skip ahead to "after".
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_TRUE(decoder.broken());
  decoder.feed(frame("more"));
  EXPECT_EQ(decoder.next(), std::nullopt);
  // The largest head there is, before any body arrives.
  FrameDecoder big;
  // Four bytes of 0xFF are a length of 4294967295, far over the default limit. The stream breaks
  // at once, without waiting for a body.
  big.feed("\xff\xff\xff\xff");
  EXPECT_EQ(big.next(), std::nullopt);
  EXPECT_TRUE(big.broken());
}

TEST(ParseCall, Cases) {
  // The first field that is not empty decides what is expected: an id means a call, a refusal
  // means an answer, neither means ignored. An explicit null for the arguments stays "null", while
  // leaving them out gives "{}". The long id is 41 characters, one over the limit. The "\xff"
  // literal is split so that the following b is not read as part of the escape.
  struct Case {
    const char* text;
    const char* id;       // a call: its id, command and args
    const char* command;
    const char* args;
    const char* refusal;  // or the refusal it answers with; both empty: ignored
  } cases[] = {
      {R"(1{"command":"plugin:path|join","args":{"paths":["/a"]}})", "1", "plugin:path|join", R"({"paths":["/a"]})", ""},
      {R"(ab.7{"command":"x"})", "ab.7", "x", "{}", ""},
      {R"(2{"command":"x","args":null})", "2", "x", "null", ""},
      {R"(3{"command":3})", "", "", "", "3 -request refused: not a call"},
      {R"(4{"args":{}})", "", "", "", "4 -request refused: not a call"},
      {R"(5{not json)", "", "", "", "5 -request refused: not a call"},
      {R"(6{"command":"x"} trailing)", "", "", "", "6 -request refused: not a call"},
      {R"({"command":"x"})", "", "", "", ""},                       // no id
      {"no brace at all", "", "", "", ""},
      {"", "", "", "", ""},
      {"0123456789012345678901234567890123456789x{\"command\":\"x\"}", "", "", "", ""},  // id too long
      {"a b{\"command\":\"x\"}", "", "", "", ""},        // a space would split the answer
      {"a\nb{\"command\":\"x\"}", "", "", "", ""},
      {"a\xff" "b{not json", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse_call(c.text);
    if (c.id[0]) {
      const auto* call = std::get_if<Incoming>(&parsed);
      // ASSERT, because the lines after it dereference the pointer, which is null when the variant
      // holds another type.
      ASSERT_TRUE(call) << c.text;
      EXPECT_EQ(call->id, c.id);
      EXPECT_EQ(call->command, c.command);
      EXPECT_EQ(call->args, c.args);
    } else if (c.refusal[0]) {
      const auto* refusal = std::get_if<Refusal>(&parsed);
      ASSERT_TRUE(refusal) << c.text;
      EXPECT_EQ(refusal->answer, c.refusal);
    } else {
      EXPECT_TRUE(std::holds_alternative<Ignored>(parsed)) << c.text;
    }
  }
  // What the page's half sends parses back to the same call.
  const auto text = call_text("9", "a \"quoted\" name", R"({"k":[1,2]})");
  // std::get throws when the text did not parse as a call, which fails the test. The quotes in the
  // command prove that call_text escapes it.
  const auto back = std::get<Incoming>(parse_call(text));
  EXPECT_EQ(back.command, "a \"quoted\" name");
  EXPECT_EQ(back.args, R"({"k":[1,2]})");
}

// Nothing is handed out before the right key; a wrong key, or a head past
// the key's limit, closes the connection and nothing after it is read.
TEST(Session, HandshakeThenCalls) {
  const std::string key = generate_run_key();
  const std::string call = R"(1{"command":"plugin:path|join","args":{}})";
  // `calls` counts everything handed out, not just real calls: the frame "{}" has no id and comes
  // out as Ignored, so its row expects 2, and the new-page mark makes 3. In the row past the frame
  // limit the call ahead of the bad head still counts, though the session ends up closed.
  struct Case {
    const char* name;
    std::string wire;
    Session::State state;
    std::size_t calls;
  } cases[] = {
      {"the key, then two calls", frame(key) + frame(call) + frame(call), Session::State::Open, 2},
      {"the key alone", frame(key), Session::State::Open, 0},
      {"half the key's frame", frame(key).substr(0, 10), Session::State::Handshake, 0},
      {"a wrong key", frame(generate_run_key()) + frame(call), Session::State::Closed, 0},
      {"the key, one byte short", frame(key.substr(1)) + frame(call), Session::State::Closed, 0},
      {"a call first", frame(call) + frame(key) + frame(call), Session::State::Closed, 0},
      {"a key frame past its limit", head(kMaxKeyFrame + 1) + key, Session::State::Closed, 0},
      {"a call past the frame limit", frame(key) + frame(call) + head(kMaxFrame + 1), Session::State::Closed, 1},
      {"the key, then an unnamed call", frame(key) + frame("{}") + frame(call), Session::State::Open, 2},
      {"a call, the new-page mark, a call", frame(key) + frame(call) + frame(kNewPageFrame) + frame(call),
       Session::State::Open, 3},
  };
  for (const auto& c : cases) {
    // Feeding the wire whole and then byte by byte must give the same state and items, so the
    // outcome cannot depend on how the socket splits the data.
    for (const bool bytewise : {false, true}) {
      Session session(key);
      std::vector<Parsed> out;
      if (bytewise) {
        for (char byte : c.wire)
          for (auto& p : session.feed(std::string_view(&byte, 1))) out.push_back(std::move(p));
      } else {
        out = session.feed(c.wire);
      }
      EXPECT_EQ(session.state(), c.state) << c.name << (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(out.size(), c.calls) << c.name << (bytewise ? " (bytewise)" : "");
      // The mark comes out where it was written, between the two pages' calls.
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(std::holds_alternative<NewPage>(out[i]), c.wire.find(kNewPageFrame) != std::string::npos && i == 1)
            << c.name << " item " << i;
      // Compared for open sessions only, since the key is kept once it has proved right.
      if (c.state == Session::State::Open) EXPECT_EQ(session.shown_key(), key) << c.name;
      // A closed session reads nothing more.
      if (c.state == Session::State::Closed) EXPECT_TRUE(session.feed(frame(key) + frame(call)).empty());
    }
  }
  // An empty key opens nothing, not even for an empty frame.
  Session keyless("");
  keyless.feed(frame(""));
  EXPECT_EQ(keyless.state(), Session::State::Closed);
}

TEST(AnswerBody, Cases) {
  const auto response = [](int status, const char* type, std::string body) {
    HttpResponse r;
    r.status = status;
    r.content_type = type;
    r.body.assign(body.begin(), body.end());
    return r;
  };
  // An empty JSON body becomes null, so the page still gets something it can parse. The invalid
  // byte 0xFF is replaced by EF BF BD, the UTF-8 form of U+FFFD. A 403 keeps its "-" even with a
  // JSON type, and the explicit lengths 2 and 3 keep the zero byte inside the file contents. The
  // same kind of contents is refused when the way carries no bytes.
  struct Case {
    HttpResponse res;
    bool bytes;
    std::string body;
  } cases[] = {
      {response(200, "application/json", R"({"a":1})"), true, R"(+{"a":1})"},
      {response(200, "application/json", ""), true, "+null"},
      {response(200, "text/plain", "say \"hi\""), true, R"(+"say \"hi\"")"},
      {response(200, "text/plain", "bad \xff byte"), true, "+\"bad \xef\xbf\xbd byte\""},
      {response(404, "text/plain", "Command x not found"), true, "-Command x not found"},
      {response(403, "application/json", "{}"), true, "-{}"},
      {response(200, "application/octet-stream", std::string("\0b", 2)), true, std::string("*\0b", 3)},
      {response(200, "application/octet-stream", "b"), false, "-file contents travel only as a request"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_body(c.res, c.bytes), c.body);
  // The id and a single space go in front, which is why parse_call accepts no space inside an id.
  EXPECT_EQ(answer("7", "+null"), "7 +null");
}

}  // namespace
}  // namespace veldrane::channel
