// The error values of the base module, under the name every module above the
// platform layer includes.
#pragma once
#include "base/result.h"
