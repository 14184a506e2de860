/*
 * Each look checks the script's time limit first, then refills the work allowance.
 */
#include "plugins/overlay/script_work_meter.h"

#include "plugins/overlay/script_time_limit.h"

namespace app {

ScriptWorkMeter::ScriptWorkMeter(lua_State* L) : L(L)
{
    look();
}

void ScriptWorkMeter::look()
{
    ScriptTimeLimit::check(L);
    left = Interval;
}

} // namespace app
