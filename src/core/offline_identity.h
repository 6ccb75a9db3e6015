// The name and UUID under which an offline player joins.
#pragma once
#include <string>
#include <string_view>

namespace ostrel {

// The wanted name's ASCII letters, digits and '_', at most 16; "Player" when
// fewer than 3 are left.
std::string sanitize_offline_name(std::string_view wanted);

// MD5 of "OfflinePlayer:<name>" with version 3 and the IETF variant, as 32
// lower-case hex digits without dashes.
std::string offline_uuid(std::string_view name);

}  // namespace ostrel
