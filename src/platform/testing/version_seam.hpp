// The seam through which tests make the versions of files look alike, as on
// a file system whose time stamps advance only by the clock tick, where a
// file replaced twice in quick succession can show the inode number, size
// and times of the one it replaced. Only test targets see this header (the
// qv-platform-testing target); the program never calls it.
#pragma once

#include "platform/files.hpp"

namespace qv::platform::detail {

// What file_version and read_regular_file report in place of each version
// they see; nullptr reports them as they are. Returns the seam it replaced.
using VersionSeam = FileVersion (*)(FileVersion seen);
VersionSeam set_version_seam(VersionSeam seam) noexcept;

}  // namespace qv::platform::detail

namespace qv::platform::testing {

// While it lives, every file that is there shows one and the same version.
class AlikeVersions final {
public:
    AlikeVersions()
        : m_previous(detail::set_version_seam([](FileVersion) { return FileVersion{}; })) {}
    ~AlikeVersions() { detail::set_version_seam(m_previous); }
    AlikeVersions(const AlikeVersions&) = delete;
    AlikeVersions& operator=(const AlikeVersions&) = delete;

private:
    detail::VersionSeam m_previous;
};

}  // namespace qv::platform::testing
