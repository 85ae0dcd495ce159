// What the export and import tests share: the hand-written sample files
// and a record with every field set.
#pragma once

#include "records/item_record.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#ifndef QV_TRANSFER_FIXTURES
#error "QV_TRANSFER_FIXTURES names the folder of the sample files"
#endif

namespace qv::vault::testing {

inline std::string fixture_path(const std::string& name) {
    return std::string(QV_TRANSFER_FIXTURES) + "/" + name;
}

inline std::string fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing sample file " + name);
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

// A record of the kind with every field filled, the texts made from the
// title and holding what CSV must quote.
inline records::ItemRecord every_field(records::ItemKind kind, const std::string& title) {
    records::ItemRecord record;
    record.kind = kind;
    record.title = title;
    record.username = title + " user";
    record.password = "pa\"ss,word\n" + title;
    record.url = "https://" + title + ".example";
    record.notes = "notes of " + title + "\r\nsecond line";
    record.totp = "otpauth://totp/" + title;
    record.custom = {{"PIN", "1234", true}, {"Label, with comma", "", false}};
    record.attachments = {
        {"att:0e0e0e0e-0000-4000-8000-000000000000", "scan.pdf", "application/pdf", 2048, "docs"}};
    record.tags = {"family", "ünïcode"};
    record.favorite = true;
    record.archived = kind == records::ItemKind::card;
    record.folder = "8e1c1d3a-0000-4000-8000-000000000000";
    record.created_at = 1'600'000'000;
    record.updated_at = 1'650'000'000;
    return record;
}

}  // namespace qv::vault::testing
