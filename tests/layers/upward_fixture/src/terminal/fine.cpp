// Fixture for the floor check: a terminal command includes the library below it.
#include "terminal_library/upward.h"
