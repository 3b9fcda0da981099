#pragma once
// Whether the machine is online: a default route exists (IPv4 or IPv6) on an
// interface that is up. Reads /proc/net; any thread.
bool HasDefaultRoute();
