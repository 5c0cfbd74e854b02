#pragma once
// Translates WebKit's scheme requests to the core's plain data and back. The
// work runs on a pool thread; the answer is handed back on the main loop.
#include <functional>
#include <string>

#include "bridge.h"
#include "compat.h"
#include "serving.h"
#include "worker_pool.h"

namespace veldrane::gtk {

using AppRequestHandler = std::function<HttpResponse(const std::string& path)>;
using BridgeRequestHandler = std::function<HttpResponse(const BridgeRequest&)>;

void serve_app_request(WorkerPool& pool, WebKitURISchemeRequest* request, AppRequestHandler handler);
void serve_bridge_request(WorkerPool& pool, WebKitURISchemeRequest* request, BridgeRequestHandler handler);

}  // namespace veldrane::gtk
