#pragma once

namespace platform {

// Routes every Qt message (debug, warning, critical) to nowhere: the program writes no log and
// prints nothing. Fatal messages still abort.
void silenceQtMessages();

} // namespace platform
