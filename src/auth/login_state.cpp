#include "auth/login_state.h"
