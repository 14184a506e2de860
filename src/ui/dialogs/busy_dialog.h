#pragma once

#include <functional>
#include <string>

class QWidget;

namespace app {

// Waits until done() holds, showing the text with a busy bar in a modal dialog over the parent
// meanwhile: how long the wait takes is not known beforehand. The window goes on painting and
// its timers run; the user's clicks and keys wait. There is no Cancel: what waits for the work
// (a file being finished, the last images written) must not go on before it is done. Without a
// parent or a Qt application it only waits. GUI thread.
void waitWithBusyDialog(QWidget* parent, const std::wstring& text, const std::function<bool()>& done);

} // namespace app
