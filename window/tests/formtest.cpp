// The window tests' base is built once, here, for all of them.
#include "formtest.h"
