// The status query of one typed server address: address reading, the SRV
// redirect and the TCP exchange. Never fails; problems are in the status.
#pragma once
#include <string_view>

#include "servers/status_protocol.h"

namespace ostrel::servers {

// Blocking: the SRV lookup and the exchange run on the calling thread.
ServerStatus ping_server(std::string_view address);

}  // namespace ostrel::servers
