#include "updater/update_state.h"
