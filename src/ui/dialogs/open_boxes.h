#pragma once

#include <string>

namespace app {

// Answers the box on top that waits for the user with its cancel, as Escape does (a message
// box's close, a question's No, a file dialog's Cancel), or closes an open menu. A progress box
// is left as it is: it ends by itself when its work is done. Whether there was one to answer.
// GUI thread.
bool answerOpenBox();

// What a box would have said where nobody may be there to answer it (the program ends at a
// signal's request, or without its display): the log and standard error (where a terminal or a
// service's journal shows it) get it instead, with why it was not shown. Texts in UTF-8.
void tellWithoutBox(const std::string& why, const std::string& title, const std::string& text);

// Why, when the program ends at a signal's request.
inline constexpr const char* EndingAtASignal = "the program ends at a signal's request";

} // namespace app
