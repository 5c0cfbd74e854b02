#pragma once
// Translates WebKit's scheme requests to the core's plain data and back. The
// work runs on a pool thread; the answer is handed back on the main loop.
#include <functional>
#include <string>
#include <string_view>

#include "bridge.h"
#include "compat.h"
#include "serving.h"
#include "worker_pool.h"

namespace veldrane::gtk {

using AppRequestHandler = std::function<HttpResponse(const std::string& path)>;
using BridgeRequestHandler = std::function<HttpResponse(const BridgeRequest&)>;

void serve_app_request(WorkerPool& pool, WebKitURISchemeRequest* request, AppRequestHandler handler);
// Commands for which `streams_body` holds get their body through
// `body_source` as it arrives instead of whole in `body`.
using StreamsBody = std::function<bool(std::string_view command)>;
void serve_bridge_request(WorkerPool& pool, WebKitURISchemeRequest* request, BridgeRequestHandler handler,
                          const StreamsBody& streams_body = {});

}  // namespace veldrane::gtk
