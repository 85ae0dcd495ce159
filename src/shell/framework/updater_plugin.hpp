// The self-updater: asks the release store for its newest version, and
// downloads, verifies and installs it in place of the program's own file.
#pragma once

#include <QString>

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "updater.check" {} -> null, or the offer {version, notes?,
// date?}; and "updater.download_and_install" {} -> null once the offered
// file passed its signature and replaced the program, with the events
// "updater-download" {event: "Started", data: {contentLength?}}, {event:
// "Progress", data: {chunkLength}} and {event: "Finished"} on the way.
std::unique_ptr<Plugin> updater_plugin();

// The program's own file as it was named when the program started: the one
// an update replaces and a restart starts. Fixed on the first call, which
// the plugins make before any update can be installed, since afterwards the
// system names the running file as deleted.
QString program_file();

}  // namespace qv::shell
