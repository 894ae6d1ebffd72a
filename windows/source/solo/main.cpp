// The desktop program's entry: the application runs inside the crash guard.
#include "solo/tembrasolo.h"
#include "utils/crashreport.h"

int main(int argc, char** argv)
{
    return runApplicationGuarded(theApp(), argc, argv);
}
