// TLS set-up shared by the HTTP and WebSocket clients. Internal to src/net.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

#include "error/result.h"
#include "net/detail/url.h"

namespace net::detail {

// A client context: TLS 1.2 or newer, the system trust store plus `extra_ca_pem`,
// peer verification required.
Result<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context(
    const std::vector<std::string>& extra_ca_pem);

// Per connection, before the handshake: SNI for host names and the check of
// the certificate against the host name or address of `ep`.
Status prepare_tls_connection(SSL* ssl, const Endpoint& ep);

// "tls: ..." for a failed handshake, naming the verification failure when
// the certificate was the cause.
std::string describe_tls_failure(SSL* ssl, const boost::system::error_code& ec);

}  // namespace net::detail
