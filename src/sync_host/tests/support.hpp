// What the sync host tests share: a temporary data folder, created, and a
// state that knows it.
#pragma once

#include "sync_host/pairing/pair_state.hpp"
#include "vault/testing/support.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv::sync_host::testing {

class SyncHostTest : public vault::testing::DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        std::filesystem::create_directories(m_data);
    }

    // The state as start_sync_host leaves it with this folder and list.
    PairState state_with(std::vector<Device> devices) const {
        PairState pair;
        pair.set_data_dir(m_data);
        pair.devices->value = std::move(devices);
        return pair;
    }
    std::vector<Device> listed(const PairState& pair) const {
        const std::lock_guard lock(pair.devices->mutex);
        return pair.devices->value;
    }

    std::filesystem::path devices_file() const { return m_data / "paired_devices.json"; }
    std::filesystem::path log_file() const { return m_data / "sync-diagnostics.log"; }

    static unsigned mode_of(const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    // The lines of a text, each without its line feed.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
};

}  // namespace qv::sync_host::testing
