// Serving the embedded files to the web views through the application's URI scheme.
#include "gtk_backend.hpp"

#include <optional>
#include <string>

namespace platform::gtk {

// The path is percent-decoded and handed to resolve_asset under guard. A missing resolver, a path
// that cannot be decoded or no asset all finish the request with a NOT_FOUND error. The asset's
// bytes are moved into a heap string owned by the GBytes, so the stream reads them without a copy
// and they are freed when the last reference drops.
void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const GCharPtr decoded(g_uri_unescape_string(raw_path ? raw_path : "/", nullptr));
  std::optional<Asset> asset;
  if (decoded && self->context_.resolve_asset) {
    self->guard("serving a page", [&] { asset = self->context_.resolve_asset(decoded.get()); });
  }
  if (!asset) {
    const GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded file for %s", raw_path));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  const GBytesRef body(g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  +[](gpointer p) { delete static_cast<std::string*>(p); }, bytes));
  const GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  const GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace platform::gtk
