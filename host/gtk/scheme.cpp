#include "scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace veldrane::gtk {

namespace {

struct Job {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::function<HttpResponse()> work;
  HttpResponse response;
};

void finish(WebKitURISchemeRequest* request, HttpResponse& res) {
  const gsize size = res.body.size();
  auto* bytes_copy = new std::vector<std::uint8_t>(std::move(res.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_copy->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      bytes_copy);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(res.status), nullptr);
  if (!res.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response.get(), res.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With explicit headers WebKit takes the content type from them too.
  if (!res.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", res.content_type.c_str());
  for (const auto& [name, value] : res.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Runs the job's work off the main thread and finishes the request on it.
void dispatch(WorkerPool& pool, std::unique_ptr<Job> job) {
  // std::function needs a copyable callable, hence the shared pointer.
  pool.post([job = std::shared_ptr<Job>(std::move(job))]() mutable {
    try {
      job->response = job->work();
    } catch (const std::exception& e) {
      job->response = Bridge::error_response(e.what(), 500);
    }
    job->work = nullptr;  // drop captured request data before the hop
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* done = static_cast<std::shared_ptr<Job>*>(data);
          finish((*done)->request.get(), (*done)->response);
          return G_SOURCE_REMOVE;
        },
        // Moved, not copied: the request must be released on the main thread.
        new std::shared_ptr<Job>(std::move(job)), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  });
}

// Reads the next piece of a request body; -1 when the transport failed.
std::ptrdiff_t read_some(GInputStream* stream, std::uint8_t* data, std::size_t size) {
  if (!stream) return 0;
  GError* error = nullptr;
  const gssize n = g_input_stream_read(stream, data, size, nullptr, &error);
  const GErrorPtr owned(error);
  return n < 0 ? -1 : n;
}

// The whole body, read straight into its own storage, which starts small:
// most calls carry a few bytes of JSON. False when the transport failed part
// way: the command must not run on half a body.
bool read_all(GInputStream* stream, std::vector<std::uint8_t>& out) {
  std::size_t filled = 0;
  out.resize(stream ? 4096 : 0);
  while (stream) {
    if (filled == out.size()) out.resize(out.size() * 2);
    const std::ptrdiff_t n = read_some(stream, out.data() + filled, out.size() - filled);
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return true;
}

}  // namespace

void serve_app_request(WorkerPool& pool, WebKitURISchemeRequest* request, AppRequestHandler handler) {
  auto job = std::make_unique<Job>();
  job->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ?: "/";
  job->work = [handler = std::move(handler), path = std::move(path)] { return handler(path); };
  dispatch(pool, std::move(job));
}

void serve_bridge_request(WorkerPool& pool, WebKitURISchemeRequest* request, BridgeRequestHandler handler,
                          const StreamsBody& streams_body) {
  auto req = std::make_shared<BridgeRequest>();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req->method = method ? method : "GET";
  std::string path = webkit_uri_scheme_request_get_path(request) ?: "/";
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  req->command = percent_decode(path);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lower(name);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      req->headers[lower] = value;
    }
  }
  auto body = std::make_shared<GObjectPtr<GInputStream>>(webkit_uri_scheme_request_get_http_body(request));
  const bool stream_body = streams_body && streams_body(req->command);

  auto job = std::make_unique<Job>();
  job->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  job->work = [handler = std::move(handler), req, body, stream_body] {
    if (stream_body) {
      // Holds the stream, not the request: the handler reads it on this thread.
      req->body_source = [body](std::uint8_t* data, std::size_t size) { return read_some(body->get(), data, size); };
    } else if (!read_all(body->get(), req->body)) {
      auto res = Bridge::error_response("the request's body could not be read", 400);
      res.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
      return res;
    }
    return handler(*req);
  };
  dispatch(pool, std::move(job));
}

}  // namespace veldrane::gtk
