/*
 * Gives each ErrorCode a printable name and turns libcurl's CURLcode into an ErrorCode. The name
 * lookup is a plain index into a table, so it relies on ErrorCode's numeric values being the table
 * positions. The conversion goes case by case by name, so it does not rely on ErrorCode and
 * CURLcode sharing numbers. Codes with no case become UNKNOWN_ERROR.
 */
#include "cpr-helper/error.h"

#include <array>

#include "curl-error.h"

namespace CprHelper {
namespace {

// Sixty-three names, where position n names the ErrorCode whose value is n; a code added out of
// place would shift every later name.
constexpr std::array<std::string_view, 63> kNames = {
    "OK",
    "UNSUPPORTED_PROTOCOL",
    "FAILED_INIT",
    "URL_MALFORMAT",
    "NOT_BUILT_IN",
    "COULDNT_RESOLVE_PROXY",
    "COULDNT_RESOLVE_HOST",
    "COULDNT_CONNECT",
    "WEIRD_SERVER_REPLY",
    "REMOTE_ACCESS_DENIED",
    "HTTP2",
    "PARTIAL_FILE",
    "QUOTE_ERROR",
    "HTTP_RETURNED_ERROR",
    "WRITE_ERROR",
    "UPLOAD_FAILED",
    "READ_ERROR",
    "OUT_OF_MEMORY",
    "OPERATION_TIMEDOUT",
    "RANGE_ERROR",
    "HTTP_POST_ERROR",
    "SSL_CONNECT_ERROR",
    "BAD_DOWNLOAD_RESUME",
    "FILE_COULDNT_READ_FILE",
    "FUNCTION_NOT_FOUND",
    "ABORTED_BY_CALLBACK",
    "BAD_FUNCTION_ARGUMENT",
    "INTERFACE_FAILED",
    "TOO_MANY_REDIRECTS",
    "UNKNOWN_OPTION",
    "SETOPT_OPTION_SYNTAX",
    "GOT_NOTHING",
    "SSL_ENGINE_NOTFOUND",
    "SSL_ENGINE_SETFAILED",
    "SEND_ERROR",
    "RECV_ERROR",
    "SSL_CERTPROBLEM",
    "SSL_CIPHER",
    "PEER_FAILED_VERIFICATION",
    "BAD_CONTENT_ENCODING",
    "FILESIZE_EXCEEDED",
    "USE_SSL_FAILED",
    "SEND_FAIL_REWIND",
    "SSL_ENGINE_INITFAILED",
    "LOGIN_DENIED",
    "SSL_CACERT_BADFILE",
    "SSL_SHUTDOWN_FAILED",
    "AGAIN",
    "SSL_CRL_BADFILE",
    "SSL_ISSUER_ERROR",
    "CHUNK_FAILED",
    "NO_CONNECTION_AVAILABLE",
    "SSL_PINNEDPUBKEYNOTMATCH",
    "SSL_INVALIDCERTSTATUS",
    "HTTP2_STREAM",
    "RECURSIVE_API_CALL",
    "AUTH_ERROR",
    "HTTP3",
    "QUIC_CONNECT_ERROR",
    "PROXY",
    "SSL_CLIENTCERT",
    "UNRECOVERABLE_POLL",
    "TOO_LARGE",
};

}  // namespace

std::string_view ErrorCodeName(ErrorCode code) {
  // The cast takes the enum's underlying value; for example, value 14 gets "WRITE_ERROR".
  auto index = static_cast<std::size_t>(code);
  // A value of 63 or more has no entry and yields an empty view instead of reading past the array.
  return index < kNames.size() ? kNames[index] : std::string_view();
}

// TOO_LARGE has a name in the table, but no case here returns it.
ErrorCode FromCurlCode(CURLcode code) {
  // A switch over names rather than a cast keeps the mapping right whatever numbers libcurl gives
  // its codes.
  switch (code) {
    case CURLE_OK: return ErrorCode::OK;
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorCode::UNSUPPORTED_PROTOCOL;
    case CURLE_FAILED_INIT: return ErrorCode::FAILED_INIT;
    case CURLE_URL_MALFORMAT: return ErrorCode::URL_MALFORMAT;
    case CURLE_NOT_BUILT_IN: return ErrorCode::NOT_BUILT_IN;
    case CURLE_COULDNT_RESOLVE_PROXY: return ErrorCode::COULDNT_RESOLVE_PROXY;
    case CURLE_COULDNT_RESOLVE_HOST: return ErrorCode::COULDNT_RESOLVE_HOST;
    case CURLE_COULDNT_CONNECT: return ErrorCode::COULDNT_CONNECT;
    case CURLE_WEIRD_SERVER_REPLY: return ErrorCode::WEIRD_SERVER_REPLY;
    case CURLE_REMOTE_ACCESS_DENIED: return ErrorCode::REMOTE_ACCESS_DENIED;
    case CURLE_HTTP2: return ErrorCode::HTTP2;
    case CURLE_PARTIAL_FILE: return ErrorCode::PARTIAL_FILE;
    case CURLE_QUOTE_ERROR: return ErrorCode::QUOTE_ERROR;
    case CURLE_HTTP_RETURNED_ERROR: return ErrorCode::HTTP_RETURNED_ERROR;
    // Per the client's contract, a download whose output stream fails ends with this code.
    case CURLE_WRITE_ERROR: return ErrorCode::WRITE_ERROR;
    case CURLE_UPLOAD_FAILED: return ErrorCode::UPLOAD_FAILED;
    case CURLE_READ_ERROR: return ErrorCode::READ_ERROR;
    case CURLE_OUT_OF_MEMORY: return ErrorCode::OUT_OF_MEMORY;
    case CURLE_OPERATION_TIMEDOUT: return ErrorCode::OPERATION_TIMEDOUT;
    case CURLE_RANGE_ERROR: return ErrorCode::RANGE_ERROR;
    case CURLE_HTTP_POST_ERROR: return ErrorCode::HTTP_POST_ERROR;
    case CURLE_SSL_CONNECT_ERROR: return ErrorCode::SSL_CONNECT_ERROR;
    case CURLE_BAD_DOWNLOAD_RESUME: return ErrorCode::BAD_DOWNLOAD_RESUME;
    case CURLE_FILE_COULDNT_READ_FILE: return ErrorCode::FILE_COULDNT_READ_FILE;
    case CURLE_FUNCTION_NOT_FOUND: return ErrorCode::FUNCTION_NOT_FOUND;
    // A progress callback that returns false ends the transfer with this code.
    case CURLE_ABORTED_BY_CALLBACK: return ErrorCode::ABORTED_BY_CALLBACK;
    case CURLE_BAD_FUNCTION_ARGUMENT: return ErrorCode::BAD_FUNCTION_ARGUMENT;
    case CURLE_INTERFACE_FAILED: return ErrorCode::INTERFACE_FAILED;
    // libcurl reports this when a redirect chain exceeds its limit, which the client's contract
    // puts at 5.
    case CURLE_TOO_MANY_REDIRECTS: return ErrorCode::TOO_MANY_REDIRECTS;
    case CURLE_UNKNOWN_OPTION: return ErrorCode::UNKNOWN_OPTION;
    case CURLE_SETOPT_OPTION_SYNTAX: return ErrorCode::SETOPT_OPTION_SYNTAX;
    case CURLE_GOT_NOTHING: return ErrorCode::GOT_NOTHING;
    case CURLE_SSL_ENGINE_NOTFOUND: return ErrorCode::SSL_ENGINE_NOTFOUND;
    case CURLE_SSL_ENGINE_SETFAILED: return ErrorCode::SSL_ENGINE_SETFAILED;
    case CURLE_SEND_ERROR: return ErrorCode::SEND_ERROR;
    case CURLE_RECV_ERROR: return ErrorCode::RECV_ERROR;
    case CURLE_SSL_CERTPROBLEM: return ErrorCode::SSL_CERTPROBLEM;
    case CURLE_SSL_CIPHER: return ErrorCode::SSL_CIPHER;
    case CURLE_PEER_FAILED_VERIFICATION: return ErrorCode::PEER_FAILED_VERIFICATION;
    case CURLE_BAD_CONTENT_ENCODING: return ErrorCode::BAD_CONTENT_ENCODING;
    // The client's 16 MiB cap on in-memory answers fails with this code.
    case CURLE_FILESIZE_EXCEEDED: return ErrorCode::FILESIZE_EXCEEDED;
    case CURLE_USE_SSL_FAILED: return ErrorCode::USE_SSL_FAILED;
    case CURLE_SEND_FAIL_REWIND: return ErrorCode::SEND_FAIL_REWIND;
    case CURLE_SSL_ENGINE_INITFAILED: return ErrorCode::SSL_ENGINE_INITFAILED;
    case CURLE_LOGIN_DENIED: return ErrorCode::LOGIN_DENIED;
    case CURLE_SSL_CACERT_BADFILE: return ErrorCode::SSL_CACERT_BADFILE;
    case CURLE_SSL_SHUTDOWN_FAILED: return ErrorCode::SSL_SHUTDOWN_FAILED;
    case CURLE_AGAIN: return ErrorCode::AGAIN;
    case CURLE_SSL_CRL_BADFILE: return ErrorCode::SSL_CRL_BADFILE;
    case CURLE_SSL_ISSUER_ERROR: return ErrorCode::SSL_ISSUER_ERROR;
    case CURLE_CHUNK_FAILED: return ErrorCode::CHUNK_FAILED;
    case CURLE_NO_CONNECTION_AVAILABLE: return ErrorCode::NO_CONNECTION_AVAILABLE;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return ErrorCode::SSL_PINNEDPUBKEYNOTMATCH;
    case CURLE_SSL_INVALIDCERTSTATUS: return ErrorCode::SSL_INVALIDCERTSTATUS;
    case CURLE_HTTP2_STREAM: return ErrorCode::HTTP2_STREAM;
    case CURLE_RECURSIVE_API_CALL: return ErrorCode::RECURSIVE_API_CALL;
    case CURLE_AUTH_ERROR: return ErrorCode::AUTH_ERROR;
    case CURLE_HTTP3: return ErrorCode::HTTP3;
    case CURLE_QUIC_CONNECT_ERROR: return ErrorCode::QUIC_CONNECT_ERROR;
    case CURLE_PROXY: return ErrorCode::PROXY;
    case CURLE_SSL_CLIENTCERT: return ErrorCode::SSL_CLIENTCERT;
    case CURLE_UNRECOVERABLE_POLL: return ErrorCode::UNRECOVERABLE_POLL;
    // Any other libcurl code, such as the ones specific to FTP or SSH, becomes UNKNOWN_ERROR, and
    // which code it was is lost.
    default: return ErrorCode::UNKNOWN_ERROR;
  }
}

}  // namespace CprHelper
