/*
 * Builds one OpenSSL client context per client, then tunes each connection before its handshake
 * and turns a failed handshake into text. The context carries what every connection shares: the
 * protocol floor, trusted roots and peer verification. prepare_tls_connection adds what differs
 * per connection, the name or address the certificate must match.
 */
#include "net/detail/tls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace net::detail {

namespace ssl = boost::asio::ssl;

Result<std::shared_ptr<ssl::context>> make_client_tls_context(const std::vector<std::string>& extra_ca_pem) {
  try {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_compression);
    // The set_options flags alone still allow TLS 1.0 and 1.1; this floor refuses them, and the
    // call returns 1 on success.
    if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1) {
      return AppError::msg("tls context: cannot require TLS 1.2");
    }
    boost::system::error_code ec;
    // The error_code overloads turn failures into an AppError; the catch below covers anything
    // that still throws, such as the context constructor.
    ctx->set_default_verify_paths(ec);
    if (ec) return AppError::msg("tls context: system trust store: " + ec.message());
    // The PEMs are added in order and the first bad one fails the whole context, so the client is
    // never built with only some of its extra roots.
    for (const auto& pem : extra_ca_pem) {
      ctx->add_certificate_authority(boost::asio::buffer(pem), ec);
      if (ec) return AppError::msg("tls context: extra certificate: " + ec.message());
    }
    ctx->set_verify_mode(ssl::verify_peer);
    return ctx;
  } catch (const std::exception& e) {
    return AppError::msg(std::string("tls context: ") + e.what());
  }
}

Status prepare_tls_connection(SSL* ssl, const Endpoint& ep) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (ep.host_is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, ep.host.c_str()) != 1) return AppError::network("tls: bad address");
  } else {
    std::string name = ep.host;
    // A fully qualified "example.com." becomes "example.com" for both the name check and SNI.
    if (!name.empty() && name.back() == '.') name.pop_back();
    // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) return AppError::network("tls: bad host");
    if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) return AppError::network("tls: cannot set server name");
  }
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  return error::ok_status();
}

std::string describe_tls_failure(SSL* ssl, const boost::system::error_code& ec) {
  std::string text = "tls: " + ec.message();
  if (ssl != nullptr) {
    // This reads X509_V_OK unless the certificate check itself failed, so other handshake failures
    // carry only the text of ec.
    const long result = SSL_get_verify_result(ssl);
    if (result != X509_V_OK) {
      text += ": ";
      text += X509_verify_cert_error_string(result);
    }
  }
  return text;
}

}  // namespace net::detail
