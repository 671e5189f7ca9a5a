// Fixture for the floor check: the terminal library may not include a terminal command.
#include "terminal/terminal_commands.h"
