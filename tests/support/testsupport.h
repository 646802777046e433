// What the shared test main() sets up for every test executable.
#pragma once

#include "tests/support/messagerecorder.h"

namespace corvane::test {

// The message recorder installed as the message service for the whole run. It is emptied, and
// its onShow callback cleared, before each test starts.
MessageRecorder& recorder();

} // namespace corvane::test
