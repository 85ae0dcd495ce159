// One household profile of `profiles.json`.
#pragma once

#include <quorvane/result.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::records {

class JsonWriter;

struct Profile {
    std::string id;
    std::string name;
    std::string role;

    bool operator==(const Profile&) const = default;
};

// The text of `profiles.json`: one array of profiles and only whitespace
// after it.
qv::Result<std::vector<Profile>, std::string> parse_profile_list(std::string_view text);

void write_profile_pretty(const Profile& profile, JsonWriter& pretty);
void write_profile_list_pretty(const std::vector<Profile>& profiles, JsonWriter& pretty);
// The whole file, with no line break after the closing bracket.
std::string write_profile_list_pretty(const std::vector<Profile>& profiles);

}  // namespace qv::records
