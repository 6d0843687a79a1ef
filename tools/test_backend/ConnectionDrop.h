#pragma once

namespace ostrel::testing {

// Shuts down, without an answer, this process's TCP connection between the two ports of
// 127.0.0.1. The HTTP server then fails to answer on it and closes it, so the client sees
// the connection end with nothing received. False when no such connection is found.
bool dropLoopbackConnection(int localPort, int remotePort);

} // namespace ostrel::testing
