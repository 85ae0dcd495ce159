/*
 * Turns CSV text from various programs into item records. The first record is taken as the header,
 * and each known field is matched once to a column by its aliases; after that every row is read
 * through those column positions. The row's type cell, or failing that its filled cells, decides
 * the kind, and the kind decides which cells go into the record. Field values, the alias table and
 * the column array share one index, so their order must agree.
 */
#include "vault/base/unicode.hpp"
#include "vault/transfer/csv.hpp"
#include "vault/transfer/importers.hpp"

#include <array>
#include <optional>

namespace qv::vault {

namespace {

using records::CustomField;
using records::ItemKind;
using records::ItemRecord;

// The values index kAliases and the columns array, so a new field goes before kFieldCount and its
// aliases at the same place in the table. Swapping two entries in one of them alone would put
// cells into the wrong fields without a build error.
enum Field : std::size_t {
    kTitle,
    kUsername,
    kPassword,
    kUrl,
    kNotes,
    kTotp,
    kType,
    kCardholder,
    kCardNumber,
    kCvc,
    kExpiry,
    kZip,
    kEmail,
    kFullName,
    kPhone,
    kAddress1,
    kAddress2,
    kCity,
    kState,
    kCountry,
    kFieldCount,
};

// The header names each field is known by in the exports of other programs,
// all lower case. Columns named by none of them (among them the own
// export's folder, favorite and fields) are not read.
const std::array<std::vector<std::string_view>, kFieldCount> kAliases = {{
    {"name", "title", "account", "item name", "display name"},
    {"login_username", "username", "user", "user name", "login name", "login", "userid", "user id"},
    {"login_password", "password", "pass", "pwd"},
    {"login_uri", "url", "uri", "website", "web site", "login url", "web address", "link"},
    {"notes", "note", "comments", "extra", "comment"},
    {"login_totp", "totp", "otpauth", "otp", "two-factor", "otpauth url"},
    {"type", "item type", "kind"},
    {"cardholdername", "cardholder", "cardholder name", "name on card"},
    {"cardnumber", "card number", "ccnumber", "number"},
    {"cvc", "cvv", "cvv2", "security code", "cardcvv"},
    {"expirydate", "expiry", "expiration", "exp", "expiration date", "expirationdate"},
    {"zipcode", "zip", "postal code", "postalcode", "zip code"},
    {"email", "e-mail"},
    {"full_name", "full name", "fullname"},
    {"phone_number", "phone", "phone number", "telephone"},
    {"address1", "address", "address 1", "street"},
    {"address2", "address 2"},
    {"city", "town"},
    {"state", "province", "region"},
    {"country"},
}};

// Independent of the locale, and bytes of 0x80 and above pass unchanged, so UTF-8 sequences stay
// whole.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names match without regard to ASCII letter case only: other
// letters must be equal as they stand.
bool equal_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The leftmost matching column wins; the order of the aliases plays no part. With the header
// "username,login_username" the username comes from column 0. White space around a header name is
// ignored.
std::optional<std::size_t> find_csv_column(const std::vector<std::string>& header,
                                           const std::vector<std::string_view>& aliases) {
    for (std::size_t column = 0; column < header.size(); ++column) {
        const std::string_view name = trim_unicode_space(header[column]);
        for (const std::string_view alias : aliases) {
            if (equal_ascii_case(name, alias)) {
                return column;
            }
        }
    }
    return std::nullopt;
}

// An empty value adds nothing, so an item gets no custom fields for columns its row leaves blank.
void push_custom_field(std::vector<CustomField>& custom, std::string_view label,
                       std::string_view value, bool secret) {
    if (!value.empty()) {
        custom.push_back(CustomField{std::string(label), std::string(value), secret});
    }
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The full Unicode lower-case form; ASCII text, by far the common case,
// lower-cases to the same bytes without the round trip through UTF-16.
std::string lower_type(std::string_view type) {
    // One byte outside ASCII sends the whole text to the Unicode path.
    if (!is_ascii(type)) {
        return to_lower_full(type);
    }
    std::string lowered(type);
    for (char& c : lowered) {
        c = ascii_lower(c);
    }
    return lowered;
}

// A filled type cell settles the kind alone, whatever the other cells hold. Without one, the most
// telling cells are asked first: a row with both a card number and a username becomes a card, and
// a row with none of these cells filled becomes a note.
ItemKind kind_of_row(std::string_view type, std::string_view card_number,
                     std::string_view full_name, std::string_view address1,
                     std::string_view username, std::string_view password, std::string_view url) {
    if (!type.empty()) {
        const std::string lowered = lower_type(type);
        // Parts of words are enough, so "Credit Card" is a card and "Secure Note" a note. The
        // first match counts: a type naming both card and note is a card.
        if (lowered.find("card") != std::string::npos) {
            return ItemKind::card;
        }
        if (lowered.find("identity") != std::string::npos) {
            return ItemKind::identity;
        }
        if (lowered.find("note") != std::string::npos) {
            return ItemKind::note;
        }
        // A type that matches none of the words gives a login, even when the row has no login
        // cells.
        return ItemKind::login;
    }
    if (!card_number.empty()) {
        return ItemKind::card;
    }
    if (!full_name.empty() || !address1.empty()) {
        return ItemKind::identity;
    }
    if (!username.empty() || !password.empty() || !url.empty()) {
        return ItemKind::login;
    }
    return ItemKind::note;
}

}  // namespace

ImportResult import_csv(std::string_view text, std::size_t max_items) {
    CsvReader reader(text);
    std::vector<std::string> row;
    std::vector<ItemRecord> records;
    // Text without any record gives an empty list, not a failure.
    if (!reader.next(row)) {
        return records;
    }
    std::array<std::optional<std::size_t>, kFieldCount> columns;
    // Done before the loop because the next read overwrites the header in row; only the column
    // positions are kept.
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        columns[field] = find_csv_column(row, kAliases[field]);
    }

    while (reader.next(row)) {
        // Tested after a further row has been read, so exactly max_items rows pass and one more
        // fails the whole import; no partial list is returned.
        if (records.size() == max_items) {
            return fail(ErrorKind::ImportTooLarge);
        }
        // A field without a column and a row too short to reach it both read as empty. The views
        // point into row and last only until the next read, so the record must take copies.
        const auto cell = [&](Field field) -> std::string_view {
            const auto column = columns[field];
            if (!column || *column >= row.size()) {
                return {};
            }
            return trim_unicode_space(row[*column]);
        };

        ItemRecord record;
        const std::string_view title = cell(kTitle);
        record.title = title.empty() ? "Untitled" : std::string(title);
        record.notes = cell(kNotes);
        // The cells arrive trimmed, so one holding only spaces counts as empty here.
        record.kind = kind_of_row(cell(kType), cell(kCardNumber), cell(kFullName), cell(kAddress1),
                                  cell(kUsername), cell(kPassword), cell(kUrl));
        // Only the cells of the chosen kind are kept, beside title and notes: a URL in a card row,
        // for example, is dropped.
        switch (record.kind) {
            case ItemKind::login:
                record.username = cell(kUsername);
                record.password = cell(kPassword);
                record.url = cell(kUrl);
                record.totp = cell(kTotp);
                break;
            case ItemKind::card:
                // A card has its holder in the username and its number in the password. The other
                // card details become custom fields, of which only the CVC is marked secret.
                record.username = cell(kCardholder);
                record.password = cell(kCardNumber);
                push_custom_field(record.custom, "CVC", cell(kCvc), true);
                push_custom_field(record.custom, "Expiry", cell(kExpiry), false);
                push_custom_field(record.custom, "ZIP", cell(kZip), false);
                break;
            case ItemKind::identity: {
                // The order of this table is the order of the custom fields in the item. None is
                // marked secret, and a username or password in an identity row is not taken over.
                const std::pair<std::string_view, Field> details[] = {
                    {"Full name", kFullName}, {"Email", kEmail},
                    {"Phone", kPhone},        {"Address 1", kAddress1},
                    {"Address 2", kAddress2}, {"City", kCity},
                    {"State", kState},        {"ZIP", kZip},
                    {"Country", kCountry},
                };
                for (const auto& [label, field] : details) {
                    push_custom_field(record.custom, label, cell(field), false);
                }
                break;
            }
            // Title and notes, set above for every kind, are all a note takes from its row.
            case ItemKind::note:
                break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace qv::vault
