// The item the benchmarks fill their vaults with, shared so that every
// figure is over the same kind of vault.
#pragma once

#include <cstdio>
#include <string>

#include "records/item_record.hpp"

namespace qv::bench {

// A login of the size people keep: address, user name, a generated
// password, a line of notes, two tags and a custom field. One in five
// shares its site with another, one in seven reuses a password, one in
// twenty is archived, and titles mix case and a few accented letters.
inline records::ItemRecord realistic_item(std::size_t i) {
    records::ItemRecord record;
    record.kind = i % 10 == 9 ? records::ItemKind::card : records::ItemKind::login;
    const std::size_t site = i % 5 == 0 ? i / 5 : i;
    char title[64];
    std::snprintf(title, sizeof title, "%s Account %zu", i % 13 == 0 ? "\xc3\x89picerie" : "Site",
                  (i * 7919) % 1'000'003);
    record.title = i % 2 == 0 ? title : std::string("site") + (title + 4);
    record.username = "user" + std::to_string(i) + "@mail.example.com";
    record.password = i % 7 == 0 ? std::string("Summer2024!")
                                 : "kQ9#vT2!pL" + std::to_string(i * 2654435761u % 1'000'000'007u);
    // Under a listed second-level ending, so that the site is the label
    // before it: "site<n>.co.uk".
    record.url = "https://www.login.site" + std::to_string(site) + ".co.uk/account?next=/";
    record.notes = "Security questions: first pet, street of birth. Recovery codes in the safe.";
    record.tags = {"personal", "shopping"};
    record.custom = {{"PIN", std::to_string(1000 + i % 9000), true}};
    record.folder = i % 3 == 0 ? "3f2a9c1e-0000-4000-8000-000000000001" : "";
    record.archived = i % 20 == 19;
    record.created_at = 1'600'000'000 + i;
    record.updated_at = 1'650'000'000 + i % 86'400;
    return record;
}

}  // namespace qv::bench
