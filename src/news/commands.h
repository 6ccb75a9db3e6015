// The news feed and the full text of a patch note.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_news_commands(Dispatcher& d);

}  // namespace ostrel
