/*
 * Answers a custom-scheme request of the web view from memory: the body is wrapped, without a
 * copy, as bytes, stream and response, and the response finishes the request.
 */
#include "shell/scheme_response.h"

namespace ostrel::shell {

void finish_scheme_request(WebKitURISchemeRequest* req, int status, const std::string& mime, std::string bytes,
                           const std::string& policy) {
  // Moved to the heap because the stream may be read after this function returns; the free
  // function deletes the string with the last reference to the bytes.
  auto* held = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(held->data(), held->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  if (!policy.empty()) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // Drops only this function's own references; whatever still reads the body holds its own.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

}  // namespace ostrel::shell
