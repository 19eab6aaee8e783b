// Boost.Asio's TLS layer and Boost.URL are compiled once, here, instead of
// in every translation unit that uses them.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/url/src.hpp>
