#pragma once

// Test support without JUCE: this process's sockets, as Linux lists its descriptors in /proc/self/fd.

/** The descriptor of this process's socket whose peer is at the loopback port, or -1: how a test
    sees whether the code under test still holds a connection to its listener.
*/
int findSocketConnectedTo (int port);
