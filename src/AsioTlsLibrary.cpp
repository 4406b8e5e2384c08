// Asio's TLS implementation, compiled once; a file of its own, so that only the programs that use
// TLS link it and OpenSSL.
#include <asio/ssl/impl/src.hpp>
