#include "shell/core/install.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform/files.hpp"

namespace qv::shell {

Result<void, std::string> replace_program_file(const std::filesystem::path& program,
                                               std::span<const std::uint8_t> bytes) {
    // A program started through a link is replaced where it lives, and the
    // link keeps pointing at it.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(program, ec);
    struct stat st {};
    if (ec || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("The program file to update was not found.");
    }
    // The permission bits only: a downloaded file never becomes set-user-ID.
    const unsigned mode = st.st_mode & 0777u;
    auto file = platform::AtomicFile::create(real, 0700);
    if (!file) {
        return fail("The update could not be written beside the program: " + file.error());
    }
    file->write(bytes);
    file->set_mode(mode);
    if (auto done = file->commit(); !done) {
        return fail("The update could not replace the program: " + done.error());
    }
    return {};
}

}  // namespace qv::shell
