#include "vault/transfer/importers.hpp"

#include "transfer_support.hpp"

#include <gtest/gtest.h>

namespace {

using qv::records::CustomField;
using qv::records::ItemKind;
using qv::records::ItemRecord;
// Every text short of the row bound imports.
std::vector<ItemRecord> import_csv(std::string_view text) {
    auto imported = qv::vault::import_csv(text);
    EXPECT_TRUE(imported.ok());
    return imported.ok() ? std::move(imported).value() : std::vector<ItemRecord>{};
}

using qv::vault::testing::fixture;

ItemRecord only(const std::string& text) {
    const auto records = import_csv(text);
    EXPECT_EQ(records.size(), 1u) << text;
    return records.empty() ? ItemRecord{} : records.front();
}

TEST(ImportCsv, NoDataRowsGiveNoItems) {
    for (const std::string text :
         {"", "\n\r\n", "name,password\n", "\xEF\xBB\xBF", " \n\t\n\xC2\xA0"}) {
        EXPECT_TRUE(import_csv(text).empty()) << text;
    }
}

TEST(ImportCsv, HeaderNamesMatchByTrimmedAsciiCase) {
    const struct {
        std::string header;
        std::string title;
    } cases[] = {
        {" Title ,x", "T"},
        {"TITLE,x", "T"},
        {"title,x", "T"},
        {"\xC2\xA0name\xE3\x80\x80,x", "T"},  // no-break and ideographic spaces trim
        {"Display Name,x", "T"},
        {"\xEF\xBB\xBF"
         "name,x",
         "T"},                            // the mark is not part of the first name
        {"Title\xCC\x81,x", "Untitled"},  // a combining accent makes another name
        {"n\xC3\xA1me,x", "Untitled"},
        {"Item_Name,x", "Untitled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(only(c.header + "\nT,y\n").title, c.title) << c.header;
    }
}

TEST(ImportCsv, TheLeftmostMatchingColumnWinsAndOthersAreIgnored) {
    const ItemRecord record = only(
        "Login URI,password,pwd,PASSWORD,url\n"
        "https://ignored.example,left,middle,right,https://used.example\n");
    EXPECT_EQ(record.url, "https://used.example") << "'Login URI' (with a space) is no alias";
    EXPECT_EQ(record.password, "left");
}

TEST(ImportCsv, ShortRowsReadEmptyCellsAndLongRowsLoseTheRest) {
    const auto records = import_csv("name,username,password\nShort\nLong,u,p,extra,more\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Short");
    EXPECT_EQ(records[0].kind, ItemKind::note);
    EXPECT_EQ(records[1].username, "u");
    EXPECT_EQ(records[1].password, "p");
}

TEST(ImportCsv, CellsAreTrimmedOfUnicodeSpace) {
    const ItemRecord record =
        only("name,password,notes\n   ,\t pass word \xE2\x80\x83,\" line\nbreak \"\n");
    EXPECT_EQ(record.title, "Untitled");
    EXPECT_EQ(record.password, "pass word");
    EXPECT_EQ(record.notes, "line\nbreak");
}

TEST(ImportCsv, TheTypeCellDecidesTheKind) {
    const std::pair<std::string, ItemKind> cases[] = {
        {"Credit Card", ItemKind::card},
        {"SECURE NOTE", ItemKind::note},
        {"identity", ItemKind::identity},
        {"login", ItemKind::login},
        {"Identity card", ItemKind::card},
        {"Notebook", ItemKind::note},
        {"Password", ItemKind::login},
        {"\xC3\x89"
         "CARD",
         ItemKind::card},  // non-ASCII letters are lower-cased too
        {"  Note  ", ItemKind::note},
    };
    for (const auto& [type, kind] : cases) {
        // A card number that would make a card without a type.
        EXPECT_EQ(only("name,type,card number\nX," + type + ",4111\n").kind, kind) << type;
    }
}

TEST(ImportCsv, WithoutATypeTheFilledCellsDecideTheKind) {
    const std::string header = "name,username,password,url,notes,card number,full name,street\n";
    const std::pair<std::string, ItemKind> cases[] = {
        {"X,alice,,,,4111,,", ItemKind::card}, {"X,,,,,,,Main St 1", ItemKind::identity},
        {"X,,,,,,Alice,", ItemKind::identity}, {"X,,,https://example.com,,,,", ItemKind::login},
        {"X,,secret,,,,,", ItemKind::login},   {"X,,,,just notes,,,", ItemKind::note},
        {",,,,,,,", ItemKind::note},
    };
    for (const auto& [row, kind] : cases) {
        EXPECT_EQ(only(header + row + "\n").kind, kind) << row;
    }
}

TEST(ImportCsv, ACardKeepsOnlyItsOwnCells) {
    const std::string header =
        "name,cardholder,card number,cvc,expiry,zip,url,totp,username,notes\n";
    const ItemRecord card = only(header + "Visa,Alice,4111,,12/29,,https://x,JBSW,alice,n\n");
    EXPECT_EQ(card.kind, ItemKind::card);
    EXPECT_EQ(card.username, "Alice");
    EXPECT_EQ(card.password, "4111");
    EXPECT_EQ(card.url, "");
    EXPECT_EQ(card.totp, "");
    EXPECT_EQ(card.notes, "n");
    EXPECT_EQ(card.custom, (std::vector<CustomField>{{"Expiry", "12/29", false}}));

    const ItemRecord with_cvc = only(header + "Visa,,4111,123,,90210,,,,\n");
    EXPECT_EQ(with_cvc.custom,
              (std::vector<CustomField>{{"CVC", "123", true}, {"ZIP", "90210", false}}));
}

TEST(ImportCsv, AnIdentityGetsItsDetailsInFixedOrder) {
    const ItemRecord identity = only(
        "city,email,name,full name,type,phone\n"
        "Berlin,alice@example.com,Me,Alice Smith,identity,\n");
    EXPECT_EQ(identity.kind, ItemKind::identity);
    EXPECT_EQ(identity.custom, (std::vector<CustomField>{{"Full name", "Alice Smith", false},
                                                         {"Email", "alice@example.com", false},
                                                         {"City", "Berlin", false}}));
    EXPECT_EQ(identity.username, "");
}

TEST(ImportCsv, EveryRecordHasTheImportDefaults) {
    for (const ItemRecord& record :
         import_csv("name,favorite,folder,type\nA,1,Work,login\nB,true,Home,note\n")) {
        EXPECT_EQ(record.schema, 1);
        EXPECT_FALSE(record.favorite);
        EXPECT_FALSE(record.archived);
        EXPECT_EQ(record.folder, "");
        EXPECT_TRUE(record.tags.empty());
        EXPECT_TRUE(record.attachments.empty());
        EXPECT_EQ(record.created_at, 0u);
        EXPECT_EQ(record.updated_at, 0u);
    }
}

TEST(ImportCsv, ReadsABrowsersPasswordExport) {
    const auto records = import_csv(fixture("browser_passwords.csv"));
    ASSERT_EQ(records.size(), 4u);
    const struct {
        std::string title, url, username, password, notes;
    } expected[] = {
        {"example.com", "https://example.com/login", "alice@example.com", "correct horse, battery",
         ""},
        {"bank.example", "https://bank.example/", "alice", "s3cr3t!", "PIN is in the safe"},
        {"accounts.example.org", "https://accounts.example.org/signin?continue=%2F", "alice.smith",
         "pa\"ss", ""},
        {"Untitled", "https://no-name.example/", "bob", "hunter2", ""},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, ItemKind::login) << i;
        EXPECT_EQ(records[i].title, expected[i].title) << i;
        EXPECT_EQ(records[i].url, expected[i].url) << i;
        EXPECT_EQ(records[i].username, expected[i].username) << i;
        EXPECT_EQ(records[i].password, expected[i].password) << i;
        EXPECT_EQ(records[i].notes, expected[i].notes) << i;
    }
}

TEST(ImportCsv, ReadsAQuotedExportWithAByteOrderMarkAndCrLf) {
    const auto records = import_csv(fixture("quoted_bom.csv"));
    ASSERT_EQ(records.size(), 4u);

    EXPECT_EQ(records[0].kind, ItemKind::login);
    EXPECT_EQ(records[0].title, "Mail");
    EXPECT_EQ(records[0].username, "alice");
    EXPECT_EQ(records[0].password, "p,w");
    EXPECT_EQ(records[0].url, "https://mail.example");
    EXPECT_EQ(records[0].notes, "first line\r\nsecond line");

    EXPECT_EQ(records[1].kind, ItemKind::card);
    EXPECT_EQ(records[1].title, "Visa, personal");
    EXPECT_EQ(records[1].username, "Alice Smith");
    EXPECT_EQ(records[1].password, "4111 1111 1111 1111");
    EXPECT_EQ(records[1].custom,
              (std::vector<CustomField>{
                  {"CVC", "123", true}, {"Expiry", "12/29", false}, {"ZIP", "90210", false}}));

    EXPECT_EQ(records[2].kind, ItemKind::note);
    EXPECT_EQ(records[2].notes, "SSID: home\nkey: \"quoted\"");

    EXPECT_EQ(records[3].kind, ItemKind::identity);
    EXPECT_EQ(records[3].custom, (std::vector<CustomField>{{"Full name", "Alice Smith", false},
                                                           {"Email", "alice@example.com", false},
                                                           {"City", "Berlin", false},
                                                           {"ZIP", "10115", false}}));
}

}  // namespace
