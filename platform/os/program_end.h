// Ending the program as the platform's end request does. Main thread.
#pragma once

namespace os {

// Asks the program to end and returns at once: the request is posted, every event loop that
// takes it ends (nested ones, such as a modal box's, included), and it stays posted until the
// program's main loop has taken it, so a request made before the main loop starts ends the program
// right after it has started. Windows are not asked whether they agree.
void requestProgramEnd();

} // namespace os
