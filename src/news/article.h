// The full text of one patch note from the launcher-content service. The path
// comes from the interface, so its form is checked before any request.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::news {

// "javaPatchNotes/...json" of ASCII letters, digits and / . _ - without "..".
bool is_valid_content_path(std::string_view path);

// The article's `body` as published.
Result<std::string> news_article(std::string_view content_path);

}  // namespace ostrel::news
