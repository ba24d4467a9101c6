// The one translation unit that compiles Asio's and Beast's implementations;
// everything else includes them with separate compilation on.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
