/*
 * Serves the "this" URI scheme for WebKit views. OnPageRequest routes each request by path and
 * method. POSTs to "/__call/" run a global asset's script method, and "/__registry" lists every
 * asset's methods. Console messages go to the engine's output, event polls and window commands are
 * passed on, and every other path is a resource. Resources are answered by calling the window's
 * host callback with an SCN_LOAD_DATA. The callback may return bytes through DataReady, which is
 * accepted only for the URI currently pending, or through out_data. Finish wraps each body in a
 * WebKit response.
 */
#include "bridge.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

#include "engine.h"
#include "page-window.h"
#include "page-engine-values/bridge-codec.h"
#include "window.h"

namespace page_engine {
namespace {

// Everything except "/__registry" is routed only for POST.
constexpr std::string_view kCallPrefix = "/__call/";
constexpr std::string_view kRegistryPath = "/__registry";
constexpr std::string_view kConsolePath = "/__console";
constexpr std::string_view kEventsPath = "/__events";
constexpr std::string_view kWindowPath = "/__window";

// Pages may reach nothing outside the archive: no other origin, no sockets, no eval.
constexpr const char* kContentSecurityPolicy =
    "default-src this: data: blob: 'unsafe-inline'; connect-src this:; object-src 'none'";

// Takes the part after the last dot, and only when that dot follows the last slash. "x/Main.HTML"
// gives "html", while "a.b/c" gives an empty string.
std::string LowerExtension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string extension(path.substr(dot + 1));
  for (auto& c : extension) c = static_cast<char>(g_ascii_tolower(c));
  return extension;
}

const char* MimeType(std::string_view path) {
  const std::string extension = LowerExtension(path);
  if (extension == "html" || extension == "htm") return "text/html";
  if (extension == "css") return "text/css";
  // A path with no extension is served as script, which matches archive look-ups that fall back to
  // "<path>.js".
  if (extension == "js" || extension == "mjs" || extension.empty()) return "text/javascript";
  if (extension == "json") return "application/json";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "ico") return "image/x-icon";
  if (extension == "woff") return "font/woff";
  if (extension == "woff2") return "font/woff2";
  if (extension == "ttf") return "font/ttf";
  if (extension == "otf") return "font/otf";
  return "application/octet-stream";
}

void Finish(WebKitURISchemeRequest* request, std::string body, const char* mime, bool document) {
  const gsize size = body.size();
  // The body is copied into GBytes with g_memdup2, so the string may go when this function
  // returns.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  std::string type = mime;
  // Text types and JSON get a UTF-8 charset parameter.
  if (g_str_has_prefix(mime, "text/") || std::string_view(mime) == "application/json") type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Only documents carry the security policy, so it covers the page and what the page loads.
  if (document) soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; WebKit keeps whatever it needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void FinishNotFound(WebKitURISchemeRequest* request) {
  // WebKit receives a not-found error rather than a response.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string ReadBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[8192];
  gssize read = 0;
  // Reads in 8 KiB chunks until end of stream. A read error also ends the loop and leaves a
  // partial body.
  while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
    body.append(buffer, static_cast<std::size_t>(read));
  g_object_unref(stream);
  return body;
}

// Compact output that replaces invalid UTF-8 instead of throwing.
std::string Dump(const nlohmann::json& json) { return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// {"value": encoded} or {"error": text}.
std::string CallMethod(EngineWindow* window, std::string_view object_and_method, const std::string& body) {
  // Splits at the first slash: "app/quit" gives object "app" and method "quit", and "a/b/c" gives
  // method "b/c".
  const auto slash = object_and_method.find('/');
  if (slash == std::string_view::npos) return Dump({{"error", "bad call"}});
  const std::string object_name(object_and_method.substr(0, slash));
  const std::string method_name(object_and_method.substr(slash + 1));
  som_asset_t* asset = Engine::Instance().FindGlobalAsset(object_name);
  // From here on, each path calls asset_release once.
  if (!asset) return Dump({{"error", object_name + " is not available"}});
  const som_passport_t* passport = asset->asset_get_passport();
  const som_method_def_t* method = nullptr;
  for (std::size_t i = 0; passport && i < passport->n_methods; ++i)
    if (method_name == passport->methods[i].name) method = &passport->methods[i];
  if (!method) {
    asset->asset_release();
    return Dump({{"error", object_name + "." + method_name + " is not a method"}});
  }
  // A malformed body does not throw. It yields nlohmann's discarded value, which is passed on to
  // DecodeArguments as is.
  const nlohmann::json encoded = nlohmann::json::parse(body, nullptr, false);
  std::vector<VALUE> arguments = DecodeArguments(encoded, window->page);
  VALUE result = MakeUndefined();
  const bool handled = method->func(asset, static_cast<std::uint32_t>(arguments.size()), arguments.data(), &result);
  // The decoded arguments are released whether or not the method handled the call.
  ClearValues(arguments);
  std::string answer;
  if (!handled) {
    // An unhandled call answers the same fixed encoded value whatever the method.
    answer = Dump({{"value", nlohmann::json::array({"u"})}});
  } else if (result.t == T_STRING && result.u == UT_STRING_ERROR) {
    answer = Dump({{"error", Utf16ToUtf8(StringOf(result))}});
  } else {
    answer = Dump({{"value", EncodeValue(result, window->page.get())}});
  }
  // The result is encoded before it is cleared.
  ValueFunctions().ValueClear(&result);
  asset->asset_release();
  return answer;
}

// Produces {"name": [[method, params], ...]}; an asset without a passport lists an empty array.
std::string Registry() {
  auto registry = nlohmann::json::object();
  for (const auto& [name, passport] : Engine::Instance().GlobalPassports()) {
    auto methods = nlohmann::json::array();
    for (std::size_t i = 0; passport && i < passport->n_methods; ++i)
      methods.push_back({passport->methods[i].name, passport->methods[i].params});
    registry[name] = std::move(methods);
  }
  return Dump(registry);
}

void ForwardConsole(const std::string& body) {
  const auto message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object()) return;
  const std::string level = message.value("level", "log");
  // "error" and "warn" map to their severities; any other or missing level is info. For example,
  // {"level":"debug","text":"x"} is reported as OS_INFO.
  const std::uint32_t severity = level == "error" ? OS_ERROR : level == "warn" ? OS_WARNING : OS_INFO;
  Engine::Instance().Output(OT_TIS, severity, message.value("text", ""));
}

void AnswerResource(EngineWindow* window, WebKitURISchemeRequest* request, const char* uri, const char* path) {
  // A window with no host callback has no way to load, so every resource request is not found.
  if (!window->host_callback) {
    FinishNotFound(request);
    return;
  }
  const std::u16string wide_uri = Utf8ToUtf16(uri);
  // Records the URI before the callback, so that a DataReady for this URI made during the callback
  // is accepted.
  window->pending_uri = wide_uri;
  window->pending_data.reset();
  SCN_LOAD_DATA notification{};
  notification.code = SC_LOAD_DATA;
  notification.hwnd = window;
  notification.uri = wide_uri.c_str();
  const std::uint32_t answer =
      window->host_callback(reinterpret_cast<SCITER_CALLBACK_NOTIFICATION*>(&notification), window->host_param);
  // Bytes delivered through DataReady take precedence over out_data.
  std::optional<std::vector<std::uint8_t>> data = std::move(window->pending_data);
  window->pending_data.reset();
  // Cleared so that a DataReady arriving after this request is refused.
  window->pending_uri.clear();
  if (!data && notification.out_data)
    data.emplace(notification.out_data, notification.out_data + notification.out_data_size);
  if (answer == LOAD_DISCARD || !data) {
    FinishNotFound(request);
    return;
  }
  const char* mime = MimeType(path);
  Finish(request, std::string(data->begin(), data->end()), mime, std::string_view(mime) == "text/html");
}

void OnPageRequest(WebKitURISchemeRequest* request, gpointer) {
  EngineWindow* window = WindowOfView(webkit_uri_scheme_request_get_web_view(request));
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  // Requests from views without a page window are answered not found.
  if (!window || !window->page) {
    FinishNotFound(request);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool post = method && std::string_view(method) == "POST";
  // Checks run in this order. A GET to a call, event, window or console path falls through to the
  // resource look-up.
  if (post && path.substr(0, kCallPrefix.size()) == kCallPrefix) {
    Finish(request, CallMethod(window, path.substr(kCallPrefix.size()), ReadBody(request)), "application/json", false);
  } else if (path == kRegistryPath) {
    Finish(request, Registry(), "application/json", false);
  } else if (post && path == kEventsPath) {
    // The events request is handed to WaitForCalls without being finished here.
    window->page->WaitForCalls(request);
  } else if (post && path == kWindowPath) {
    Finish(request, HandleWindowRequest(window, ReadBody(request)), "application/json", false);
  } else if (post && path == kConsolePath) {
    ForwardConsole(ReadBody(request));
    // Console posts always get an empty JSON object, even when the message was ignored.
    Finish(request, "{}", "application/json", false);
  } else {
    AnswerResource(window, request, uri, raw_path ? raw_path : "");
  }
}

}  // namespace

// Responses sent this way never carry the security policy.
void FinishWithText(WebKitURISchemeRequest* request, const std::string& text, const char* mime) {
  Finish(request, text, mime, false);
}

void RegisterPageScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "this", OnPageRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registered as secure and CORS-enabled, so pages loaded from "this:" can make fetch requests to
  // their own scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "this");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "this");
}

int DataReady(HWINDOW window, const std::u16string& uri, const std::uint8_t* data, std::uint32_t size) {
  // Refuses unknown windows and a null pointer with a nonzero size; a null pointer with size 0
  // stores an empty body.
  if (!Engine::Instance().HasWindow(window) || (!data && size)) return 0;
  // Accepted only for the URI that AnswerResource is currently waiting on; any other URI returns
  // 0.
  if (window->pending_uri.empty() || window->pending_uri != uri) return 0;
  // The bytes are copied, so the caller's buffer need not outlive this call. A repeat call
  // replaces the earlier data.
  window->pending_data.emplace(data, data + size);
  return 1;
}

}  // namespace page_engine
