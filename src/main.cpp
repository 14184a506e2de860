// Process entry of OQ Dodadar.
#include "app/entry.h"

int main(int argc, char** argv)
{
    return app_main(argc, argv);
}
