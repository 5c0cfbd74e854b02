// Loaded by the engine into the web process. It gives the bridge's channel
// world one object, `veldraneChannel`, whose `send` writes a call straight to
// the host over a private socket, and whose `onreply` gets the answers. Small
// calls then cross one socket each way instead of the engine's own messages,
// which go through a receiving thread and the main loop on both sides.
//
// Frames both ways: a 4-byte little-endian length, then that many bytes of
// UTF-8 text. The first frame this side writes is the run key; then calls,
// and the new-page mark whenever the top frame gets a new document
// (host/core/channel_codec.h).
#include <errno.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "bridge_script.h"
#include "channel_codec.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using veldrane::gtk::kDirectChannel;

struct Channel {
  int fd = -1;
  std::string in;   // bytes read and not yet a whole frame
  std::string out;  // bytes not yet written
  guint in_watch = 0;
  guint out_watch = 0;
  std::string origin;  // the app origin: only its top frame gets the object
  WebKitScriptWorld* world = nullptr;
  JSCContext* context = nullptr;  // the channel world's context of the current page
};

Channel channel;

void put_frame(std::string& to, const char* text, size_t n) {
  const uint32_t len = static_cast<uint32_t>(n);
  const unsigned char head[4] = {static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8),
                                 static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 24)};
  to.append(reinterpret_cast<const char*>(head), 4);
  to.append(text, n);
}

// `veldraneChannel[name]` of the channel world when it is a function (a new
// reference), else null.
JSCValue* channel_function(const char* name) {
  if (!channel.context) return nullptr;
  g_autoptr(JSCValue) global = jsc_context_get_global_object(channel.context);
  g_autoptr(JSCValue) object = jsc_value_object_get_property(global, kDirectChannel);
  g_autoptr(JSCValue) handler = jsc_value_is_object(object) ? jsc_value_object_get_property(object, name) : nullptr;
  if (!handler || !jsc_value_is_function(handler)) return nullptr;
  return static_cast<JSCValue*>(g_steal_pointer(&handler));
}

// Calls `veldraneChannel[name]` with `text` (exactly its bytes, NULs
// included) or with nothing.
void call_back(const char* name, const std::string* text) {
  g_autoptr(JSCValue) handler = channel_function(name);
  if (!handler) return;
  if (!text) {
    g_autoptr(JSCValue) result = jsc_value_function_call(handler, G_TYPE_NONE);
    return;
  }
  // Text that is not UTF-8 (a file name in an error) would arrive empty,
  // without the id that settles the call: it is mended instead.
  std::string mended;
  if (!g_utf8_validate_len(text->data(), text->size(), nullptr)) {
    g_autofree gchar* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
    mended = valid;
    text = &mended;
  }
  g_autoptr(GBytes) bytes = g_bytes_new(text->data(), text->size());
  g_autoptr(JSCValue) argument = jsc_value_new_string_from_bytes(channel.context, bytes);
  g_autoptr(JSCValue) result = jsc_value_function_call(handler, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
}

// Hands file contents to `veldraneChannel.onbytes(id, buffer)`.
void deliver_bytes(const std::string& id, const char* data, size_t size) {
  g_autoptr(JSCValue) handler = channel_function("onbytes");
  if (!handler) return;
  // The buffer is made by the engine and filled here: a buffer over memory
  // of ours would turn off a protection the web process insists on.
  g_autoptr(JSCValue) make = jsc_context_get_value(channel.context, "ArrayBuffer");
  g_autoptr(JSCValue) buffer =
      jsc_value_constructor_call(make, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
  gsize length = 0;
  void* into = buffer && jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &length) : nullptr;
  if ((into || size == 0) && length == size) {
    if (size) std::memcpy(into, data, size);
    g_autoptr(JSCValue) result =
        jsc_value_function_call(handler, G_TYPE_STRING, id.c_str(), JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
  } else {
    const std::string failed = id + " -the file's contents could not be handed to the page";
    call_back("onreply", &failed);
  }
}

void close_channel() {
  if (channel.fd < 0) return;
  if (channel.in_watch) g_source_remove(channel.in_watch);
  if (channel.out_watch) g_source_remove(channel.out_watch);
  channel.in_watch = channel.out_watch = 0;
  close(channel.fd);
  channel.fd = -1;
  channel.out.clear();
  call_back("onclose", nullptr);
}

gboolean flush_out(gint, GIOCondition, gpointer);

void flush() {
  while (!channel.out.empty() && channel.fd >= 0) {
    const ssize_t n = send(channel.fd, channel.out.data(), channel.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      channel.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!channel.out_watch) channel.out_watch = g_unix_fd_add(channel.fd, G_IO_OUT, flush_out, nullptr);
      return;
    } else {
      close_channel();
      return;
    }
  }
}

gboolean flush_out(gint, GIOCondition, gpointer) {
  channel.out_watch = 0;  // this source ends by returning
  flush();
  return G_SOURCE_REMOVE;
}

gboolean on_readable(gint fd, GIOCondition condition, gpointer) {
  char buffer[65536];
  bool ended = (condition & (G_IO_ERR | G_IO_NVAL)) != 0;
  while (!ended) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      channel.in.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      ended = true;  // the host closed its end; what it wrote before still counts
    }
  }
  size_t at = 0;
  std::string frame;
  while (channel.in.size() - at >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(channel.in.data() + at);
    const size_t len = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<size_t>(p[3]) << 24);
    if (channel.in.size() - at - 4 < len) break;
    const char* body = channel.in.data() + at + 4;
    const auto* space = static_cast<const char*>(std::memchr(body, ' ', len));
    if (space && static_cast<size_t>(space - body) + 1 < len && space[1] == '*') {
      // File contents: "<id> *" and the bytes, handed over as an ArrayBuffer.
      const size_t head = static_cast<size_t>(space - body) + 2;
      const std::string id(body, static_cast<size_t>(space - body));
      deliver_bytes(id, body + head, len - head);
    } else {
      frame.assign(body, len);
      call_back("onreply", &frame);
    }
    at += 4 + len;
  }
  channel.in.erase(0, at);
  // A large file's answer leaves a large buffer: it is not kept for the next.
  if (channel.in.empty() && channel.in.capacity() > (1u << 20)) std::string().swap(channel.in);
  if (!ended) return G_SOURCE_CONTINUE;
  channel.in_watch = 0;  // this source ends by returning
  close_channel();
  return G_SOURCE_REMOVE;
}

bool send_text(const char* text) {
  if (channel.fd < 0) return false;
  put_frame(channel.out, text, std::strlen(text));
  flush();
  return channel.fd >= 0;
}

gboolean js_send(const char* text, gpointer) { return text && send_text(text); }

bool is_app_top_frame(WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return false;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  const std::string u = uri;
  return u.size() > channel.origin.size() && u.compare(0, channel.origin.size(), channel.origin) == 0 &&
         u[channel.origin.size()] == '/';
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_clear_object(&channel.context);
  // A new document in the top frame: the page before it is gone. The host
  // drops what that page asked and has not yet answered, rather than run it
  // ahead of the new page's calls. Sent before any script of the new page can
  // reach the channel, and on the same socket as the calls, so the mark
  // falls exactly between the two pages' calls.
  send_text(std::string(veldrane::channel::kNewPageFrame).c_str());
  if (!is_app_top_frame(frame) || channel.fd < 0) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) object = jsc_value_new_object(context, nullptr, nullptr);
  g_autoptr(JSCValue) send = jsc_value_new_function(context, "send", G_CALLBACK(js_send), nullptr, nullptr,
                                                    G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  jsc_value_object_set_property(object, "send", send);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kDirectChannel, JSC_VALUE_PROPERTY_CONFIGURABLE, object);
  channel.context = context;  // owned: released when the frame's window is cleared again
}

int connect_to(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    close(fd);
    return -1;
  }
  std::strcpy(address.sun_path, path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* data) {
  const char* socket_path = nullptr;
  const char* key = nullptr;
  const char* world = nullptr;
  const char* origin = nullptr;
  if (!data || !g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(ssss)"))) return;
  g_variant_get(const_cast<GVariant*>(data), "(&s&s&s&s)", &socket_path, &key, &world, &origin);
  channel.origin = origin;
  channel.fd = connect_to(socket_path);
  if (channel.fd < 0) return;
  if (!send_text(key)) return;
  channel.in_watch =
      g_unix_fd_add(channel.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, nullptr);
  channel.world = webkit_script_world_new_with_name(world);
  g_signal_connect(channel.world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
