#pragma once

namespace app {

// Answers the box on top that waits for the user with its cancel, as Escape does (a message
// box's close, a question's No, a file dialog's Cancel), or closes an open menu. A progress box
// is left as it is: it ends by itself when its work is done. Whether there was one to answer.
// GUI thread.
bool answerOpenBox();

} // namespace app
