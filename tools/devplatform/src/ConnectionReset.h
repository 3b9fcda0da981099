#pragma once
// Ends a request's connection with a TCP reset, for the routes and faults that
// show a client a peer going away mid-transfer (the reset fault, the
// /files/reset/ route).
//
// Thread contract: call it on the worker thread serving req, from inside its
// response (a content provider), while the server still holds the connection.
#include <httplib.h>

namespace devplatform {

// Linger 0, then the socket is closed by putting a fresh unconnected socket in
// place of its descriptor: the peer gets a reset, and the server code that still
// holds the number closes the placeholder later. Does nothing when the
// connection's socket cannot be found.
void ResetConnection(const httplib::Request& req);

}  // namespace devplatform
