#pragma once

namespace ostrel::testing {

// This process's descriptor of the TCP connection between the two ports of 127.0.0.1, or -1
// when there is none.
int findLoopbackConnection(int localPort, int remotePort);

// Shuts the connection down without an answer. The HTTP server then fails to answer on it
// and closes it, so the client sees the connection end with nothing received.
bool dropConnection(int descriptor);

} // namespace ostrel::testing
