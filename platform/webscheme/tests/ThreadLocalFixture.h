#pragma once
// The size of the fixture library's thread-local data, which the C library
// allocates for each thread that touches it.
constexpr int kThreadLocalBytes = 40;
