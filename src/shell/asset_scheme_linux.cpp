/*
 * Serves the embedded interface over the app scheme. Each request goes through serve: a URI
 * outside the own origin, or a path with no matching asset, gets a 404, a failed decompression
 * gets a 500 whose body is the error text, and anything else gets a 200 with the decompressed
 * bytes. respond wraps the body in a memory stream without copying it, sets the status and the
 * content type from the key's extension, and adds the content security policy header to every
 * reply, errors included. register_asset_scheme installs serve and marks the scheme as secure and
 * CORS-enabled.
 */
#include "shell/asset_scheme_linux.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/gobject_ptr.hpp"

namespace torvane::shell {
namespace {

// Moves the text to the heap and hands it to GBytes with a deleter, so the body is not copied. The
// data pointer is read before release, and the deleter frees the string once the last reference
// goes.
GBytes* bytes_of(std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  const char* data = owned->data();
  std::size_t size = owned->size();
  return g_bytes_new_with_free_func(data, size, [](gpointer p) {
    std::unique_ptr<std::string>(static_cast<std::string*>(p));
  }, owned.release());
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             std::string_view type, std::string body) {
  // Read before the move, because body is empty afterwards.
  std::size_t size = body.size();
  GBytes* bytes = bytes_of(std::move(body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so dropping this one leaves the stream as
  // their only owner.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Both the URI and the path must be present, and the URI must start with the exact own-origin
  // prefix; otherwise asset stays null and the request gets a 404.
  const Asset* asset = (uri != nullptr && path != nullptr && is_own_origin(uri))
                           ? find_asset(embedded_assets(), path)
                           : nullptr;
  if (asset == nullptr) {
    respond(request, 404, "Not Found", "text/plain", "not found");
    return;
  }
  Result<std::string> content = decompress(*asset);
  if (!content) {
    // The corruption message becomes the body of the 500 reply.
    respond(request, 500, "Internal Server Error", "text/plain", content.error());
    return;
  }
  respond(request, 200, "OK", content_type(asset->key), std::move(*content));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  // serve needs no user data, so no data or destroy function is given.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace torvane::shell
