// The modpack proposal: one chat-completion request whose reply text (a JSON
// object the interface reads) is answered unchanged.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace ostrel::ai {

extern const std::string_view kSystemPrompt;

// {model, temperature, messages: [system, user]} for an already trimmed request.
Json ai_request_body(std::string_view prompt);

// The key comes from OPENROUTER_API_KEY and goes nowhere but the request header.
Result<std::string> generate_ai_modpack(std::string_view prompt);

}  // namespace ostrel::ai
