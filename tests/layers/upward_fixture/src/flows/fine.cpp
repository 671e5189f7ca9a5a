#include "record/upward.h"
