/*
 * Pins down which commands the page may call and how a refusal reads. facility_access() weighs the
 * command's name, the calling window and whether the page is local, and gives one of three
 * answers. The other tests tie the catalogue to the naming rule and fix the two refusal texts word
 * for word.
 */
#include "shell/core/facility_grant.hpp"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(Grant, WhatThePageMayCall) {
    const struct {
        const char* name;
        const char* window;
        bool local;
        Access access;
    } cases[] = {
        {"event.listen", "main", true, Access::Allowed},
        {"event.unlisten", "main", true, Access::Allowed},
        {"dialog.open", "main", true, Access::Allowed},
        {"dialog.save", "main", true, Access::Allowed},
        {"dialog.message", "main", true, Access::Allowed},
        {"dialog.confirm", "main", true, Access::Allowed},
        {"opener.open_url", "main", true, Access::Allowed},
        {"http.fetch", "main", true, Access::Allowed},
        {"process.restart", "main", true, Access::Allowed},
        {"updater.check", "main", true, Access::Allowed},
        {"updater.download_and_install", "main", true, Access::Allowed},
        {"window.title", "main", true, Access::Allowed},
        {"clipboard.write_text", "main", true, Access::Allowed},
        // Known, but outside the grant.
        {"process.exit", "main", true, Access::NotAllowed},
        {"window.set_title", "main", true, Access::NotAllowed},
        {"window.close", "main", true, Access::NotAllowed},
        {"webview.create", "main", true, Access::NotAllowed},
        {"opener.open_path", "main", true, Access::NotAllowed},
        // Granted, but not to this caller.
        {"dialog.open", "main", false, Access::NotAllowed},
        {"dialog.open", "settings", true, Access::NotAllowed},
        {"http.fetch", "", true, Access::NotAllowed},
        {"updater.download_and_install", "main", false, Access::NotAllowed},
        // Unknown.
        {"dialog.Open", "main", true, Access::NotFound},
        {"fs.read", "main", true, Access::NotFound},
        {"test.tray_menu", "main", true, Access::NotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(facility_access(c.name, c.window, c.local), c.access)
            << c.name << " " << c.window;
    }
}

TEST(Grant, FacilityNamesAreTheDottedOnes) {
    EXPECT_TRUE(is_facility_name("dialog.open"));
    EXPECT_FALSE(is_facility_name("list_items"));
    EXPECT_FALSE(is_facility_name(""));
}

// Walks the real catalogue, so a new entry whose name breaks the naming rule fails here without a
// case of its own.
TEST(Grant, EveryCatalogueNameIsAFacilityName) {
    for (const FacilityCommand& c : facility_catalogue()) {
        EXPECT_TRUE(is_facility_name(c.name)) << c.name;
    }
}

// Whole texts are compared, final full stop included, so rewording a refusal means changing this
// test.
TEST(Grant, RefusalTextsNameTheCommand) {
    EXPECT_EQ(not_allowed_text("process.exit"), "Command process.exit is not allowed.");
    EXPECT_EQ(not_found_text("fs.read"), "Command fs.read not found.");
}

}  // namespace
}  // namespace qv::shell
