#include "platform/data_dir.hpp"

#include <cstdlib>

namespace qv::platform {

namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

bool absolute(std::optional<std::string_view> value) {
    return value && !value->empty() && value->front() == '/';
}

}  // namespace

Result<std::filesystem::path, std::string> data_dir_for(
    std::optional<std::string_view> xdg_data_home, std::optional<std::string_view> home,
    std::string_view folder_name) {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and
    // would make the folder depend on the working directory.
    if (absolute(xdg_data_home)) {
        return std::filesystem::path(*xdg_data_home) / folder_name;
    }
    if (absolute(home)) {
        return std::filesystem::path(*home) / ".local" / "share" / folder_name;
    }
    return fail(std::string(kUnknownPathText));
}

Result<std::filesystem::path, std::string> data_dir(std::string_view folder_name) {
    return data_dir_for(env("XDG_DATA_HOME"), env("HOME"), folder_name);
}

}  // namespace qv::platform
