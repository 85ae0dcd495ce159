// The framework facilities the page may call, and the one grant that lets
// it: window "main", our own embedded page only. Application commands are
// not in this table; they are open to that page without any entry.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv::shell {

enum class Access { Allowed, NotAllowed, NotFound };

struct FacilityCommand {
    std::string_view name;
    bool granted;
};

// Facility command names carry a dot ("dialog.open"); application command
// names never do.
bool is_facility_name(std::string_view name);

std::span<const FacilityCommand> facility_catalogue();

// The check made before any facility runs: known, granted, and called from
// the local page of window "main".
Access facility_access(std::string_view name, std::string_view window_label, bool local_page);

std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace qv::shell
