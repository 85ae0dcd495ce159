/*
 * Hands profile reading and writing to the schema templates, with output going through a caller's
 * JsonWriter or into a returned string.
 */
#include "records/profile.hpp"

#include "records/detail/schema.hpp"

namespace qv::records {

qv::Result<std::vector<Profile>, std::string> parse_profile_list(std::string_view text) {
    return detail::read_text<std::vector<Profile>>(text);
}

// Layout comes from the style the writer was built with, so the caller must pass a pretty one.
void write_profile_pretty(const Profile& profile, JsonWriter& pretty) {
    detail::Codec<Profile>::write(pretty, profile);
}

void write_profile_list_pretty(const std::vector<Profile>& profiles, JsonWriter& pretty) {
    detail::Codec<std::vector<Profile>>::write(pretty, profiles);
}

std::string write_profile_list_pretty(const std::vector<Profile>& profiles) {
    return detail::to_pretty(profiles);
}

}  // namespace qv::records
