#include "app/entry.h"

int app_main(int, char**)
{
    return 0;
}
