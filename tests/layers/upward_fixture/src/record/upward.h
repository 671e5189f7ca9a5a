// Fixture for the floor check: the record may not include an output.
#include "output/trace_log.h"
