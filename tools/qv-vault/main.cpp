// qv-vault: a test tool that works on vault files from the command line, for
// black-box tests. Not part of the product.
//
//   qv-vault create FILE [--kdf M,T,P]    password on stdin; prints the new
//                                        random recovery key in hex
//   qv-vault dump FILE [--recovery HEX]  password on stdin, or the recovery
//                                        key; prints the header and entries
//   qv-vault put FILE NAME               password on the first line of stdin,
//                                        the plaintext after it
//   qv-vault merge FILE OTHER            merges OTHER's entries into FILE
//
// Every answer is one JSON object on stdout. Failures go to stderr with exit
// code 1; a wrong command line exits with 2.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/crypto/vault.hpp"
#include "quorvane/crypto/vault_file.hpp"

namespace {

using namespace qv::crypto;
using nlohmann::json;

// Carries out one operation on a vault file for each start of the program. main hands the
// arguments to run, which checks their shape and picks the command; the command works on the vault
// in memory. Those that change a vault save it through write_file before they print, so an answer
// on stdout means the file is already in place. Library errors turn into a thrown Failure in
// checked, which main catches and prints, so the commands need few error branches of their own.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: qv-vault create FILE [--kdf M,T,P]\n"
    "       qv-vault dump FILE [--recovery HEX]\n"
    "       qv-vault put FILE NAME\n"
    "       qv-vault merge FILE OTHER\n";

// Wipes the text when it goes out of scope: passwords and plaintexts.
class SecretText {
public:
    SecretText() = default;
    // A copy would hold the secret in a second buffer, so helpers fill value by reference instead.
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { secure_wipe(value); }
    std::string value;
};

// Not derived from std::exception, so main needs a catch clause of its own for it.
struct Failure {
    std::string what;
};

// The meaning of detail depends on the kind: for Crypto it is an index into codes, for the two
// Unsupported kinds a number to print. Crypto with detail 2 gives "Crypto/Decrypt";
// UnsupportedVersion with detail 9 gives "UnsupportedVersion/9".
std::string error_text(const VaultError& e) {
    // Indexed by the numeric value of the kind, so the order must follow the enum's; a new kind
    // needs its name at the matching place.
    static const char* const kinds[] = {"Crypto",         "BadMagic", "UnsupportedVersion",
                                        "UnsupportedKdf", "Corrupt",  "NotFound"};
    static const char* const codes[] = {"Kdf", "Encrypt", "Decrypt", "Malformed", "KeyLength"};
    std::string text = kinds[static_cast<std::size_t>(e.kind)];
    // A detail beyond the table falls through to the bare "Crypto".
    if (e.kind == VaultErrorKind::Crypto && e.detail < std::size(codes)) {
        return text + "/" + codes[e.detail];
    }
    if (e.kind == VaultErrorKind::UnsupportedVersion || e.kind == VaultErrorKind::UnsupportedKdf) {
        return text + "/" + std::to_string(e.detail);
    }
    return text;
}

// Two lower-case digits for each byte, high half first: 0x3C becomes "3c".
std::string hex(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Takes digits of either case but no prefix, blanks or other length; whatever does not fit gives
// nullopt, which run answers with the usage text.
std::optional<Key32> key_from_hex(std::string_view text) {
    if (text.size() != 2 * Key32::kSize) {
        return std::nullopt;
    }
    // Returns -1 for a character that is no hex digit, so that it stays distinct from the digit 0.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Key32 key;
    for (std::size_t i = 0; i < Key32::kSize; ++i) {
        const int hi = nibble(text[2 * i]);
        const int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // 'a' and '7' give 10 and 7, and 10 << 4 | 7 is 167, or 0xA7.
        key.data()[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return key;
}

std::optional<KdfParams> kdf_from_text(const std::string& text) {
    KdfParams p;
    char tail = 0;
    // The final %c is there to catch trailing text: "8,1,1" converts three fields and passes,
    // "8,1,1x" converts four and "8,1" two, and both are refused.
    if (std::sscanf(text.c_str(), "%u,%u,%u%c", &p.m_cost, &p.t_cost, &p.p_cost, &tail) != 3) {
        return std::nullopt;
    }
    return p;
}

// All of standard input, as bytes.
void read_stdin(std::string& out) {
    // Stream buffer iterators skip no white space, so line ends and blanks in a plaintext survive.
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// The first line of the input (without its line end) as the password; the
// rest, byte for byte, as what follows it.
void split_first_line(const std::string& input, std::string& first, std::string& rest) {
    const auto end = input.find('\n');
    // Without a line end, end is npos and the whole input becomes the password.
    first = input.substr(0, end);
    // Drops one carriage return, so input with CRLF line ends gives the same password:
    // "pw\r\nabc\n" splits into "pw" and "abc\n".
    if (!first.empty() && first.back() == '\r') {
        first.pop_back();
    }
    // The test for npos matters: npos + 1 wraps to 0, and the rest would then be the whole input,
    // password included.
    rest = end == std::string::npos ? std::string() : input.substr(end + 1);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure{"cannot read " + path};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written beside the target and renamed over it, so that a failed write
// never leaves half a vault.
void write_file(const std::string& path, const Bytes& bytes) {
    // The same folder as the target, so the rename stays within one file system.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename; trunc discards what an earlier
        // failed run may have left under this name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Flushing here brings out errors such as a full disk while they can still be reported;
        // the destructor would swallow them.
        if (!out.flush()) {
            throw Failure{"cannot write " + temporary};
        }
    }
    // With an error code rename does not throw, and the message can name the target.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        throw Failure{"cannot replace " + path + ": " + ec.message()};
    }
}

// Unwraps a result or throws, with the step in front of the error, as in "open: BadMagic".
template <class T>
T checked(qv::Result<T, VaultError> result, const std::string& what) {
    if (!result) {
        throw Failure{what + ": " + error_text(result.error())};
    }
    return std::move(result).value();
}

// For a Result<void> both overloads match equally well, and the plain function wins over the
// template.
void checked(qv::Result<void, VaultError> result, const std::string& what) {
    if (!result) {
        throw Failure{what + ": " + error_text(result.error())};
    }
}

// The existence check comes before stdin is read and before any key derivation, so a refused
// create costs nothing and leaves the file alone.
int create(const std::string& path, const KdfParams& params) {
    if (std::filesystem::exists(path)) {
        throw Failure{path + " exists; not overwriting a vault"};
    }
    SecretText input, password, rest;
    read_stdin(input.value);
    split_first_line(input.value, password.value, rest.value);
    Vault vault = checked(Vault::create(as_bytes(password.value), params), "create");
    const auto recovery_key = random_key32();
    if (!recovery_key) {
        throw Failure{"random generator failed"};
    }
    // Has to come before to_bytes, or the printed key would not belong to the saved file.
    checked(vault.set_recovery_key(*recovery_key), "set recovery key");
    write_file(path, vault.to_bytes());
    std::cout << json{{"file", path}, {"recovery_key", hex(recovery_key->bytes())}}.dump() << "\n";
    return 0;
}

// With a recovery key stdin is not read at all; otherwise its first line is the password and the
// rest is ignored.
int dump(const std::string& path, const std::optional<Key32>& recovery_key) {
    const Bytes bytes = read_file(path);
    std::optional<Vault> vault;
    if (recovery_key) {
        vault.emplace(checked(Vault::open_with_recovery_key(bytes, *recovery_key), "open"));
    } else {
        // Declared in this block so that the texts are wiped as soon as the vault is open, before
        // the output is built.
        SecretText input, password, rest;
        read_stdin(input.value);
        split_first_line(input.value, password.value, rest.value);
        vault.emplace(checked(Vault::open_with_password(bytes, as_bytes(password.value)), "open"));
    }
    const VaultFile& file = vault->container();
    json entries = json::array();
    for (const VaultEntry& e : file.entries()) {
        json entry = {{"name", e.entry_name}, {"stamp", e.stamp}, {"deleted", e.deleted}};
        // A deleted entry has a null plaintext and no "error" key, which tells it apart from one
        // that could not be read.
        if (e.deleted) {
            entry["plaintext"] = nullptr;
        } else {
            // What the vault answers for the name: for a name that stands more
            // than once, the first live entry's plaintext.
            const auto plaintext = vault->get(e.entry_name);
            if (plaintext) {
                entry["plaintext"] = hex(*plaintext);
            } else {
                // One entry that fails does not end the dump; its error is listed beside its name
                // and the others still appear.
                entry["plaintext"] = nullptr;
                entry["error"] = error_text(plaintext.error());
            }
        }
        entries.push_back(std::move(entry));
    }
    const auto& recovery = file.recovery_wrapped_identity();
    const json out = {
        {"format_version", file.format_version()},
        {"kdf",
         {{"m_cost", file.kdf_params().m_cost},
          {"t_cost", file.kdf_params().t_cost},
          {"p_cost", file.kdf_params().p_cost}}},
        {"salt", hex(file.salt())},
        {"identity_public", hex(file.identity_public())},
        {"wrapped_identity", hex(file.wrapped_identity())},
        {"sealed_vault_key", hex(file.sealed_vault_key())},
        {"recovery_wrapped_identity", recovery ? json(hex(*recovery)) : json(nullptr)},
        {"live_count", file.live_count()},
        {"entries", std::move(entries)},
    };
    std::cout << out.dump() << "\n";
    return 0;
}

int put(const std::string& path, const std::string& name) {
    const Bytes bytes = read_file(path);
    SecretText input, password, plaintext;
    read_stdin(input.value);
    split_first_line(input.value, password.value, plaintext.value);
    Vault vault = checked(Vault::open_with_password(bytes, as_bytes(password.value)), "open");
    // The entry's stamp is the wall clock in milliseconds since the epoch; a clock at 1700000000
    // seconds gives 1700000000000.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const bool replaced = checked(
        vault.put(name, as_bytes(plaintext.value), static_cast<std::uint64_t>(now.count())), "put");
    write_file(path, vault.to_bytes());
    std::cout << json{{"replaced", replaced}}.dump() << "\n";
    return 0;
}

// Works on the containers without opening either vault, so it asks for no password. FILE is
// rewritten even when nothing was merged, and OTHER is only read.
int merge(const std::string& path, const std::string& other_path) {
    VaultFile local = checked(VaultFile::parse(read_file(path)), "read " + path);
    const Bytes other_bytes = read_file(other_path);
    const VaultFile other = checked(VaultFile::parse(other_bytes), "read " + other_path);
    // Entries of another vault would be copied in and never decrypt.
    if (other.identity_public() != local.identity_public()) {
        throw Failure{"not copies of one vault (identity keys differ)"};
    }
    const std::size_t merged = local.merge(other);
    write_file(path, local.to_bytes());
    std::cout << json{{"merged", merged}}.dump() << "\n";
    return 0;
}

// Checks the number of arguments before touching args[2] or args[3]. A command line of the wrong
// shape gives kUsage; the commands themselves return 0 or throw.
int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return kUsage;
    }
    const std::string& command = args[0];
    const std::string& path = args[1];
    if (command == "create" && (args.size() == 2 || (args.size() == 4 && args[2] == "--kdf"))) {
        // Both arms become an optional, and it is empty only when the --kdf text could not be
        // read.
        const auto params = args.size() == 4 ? kdf_from_text(args[3]) : kSystemKdfParams;
        return params ? create(path, *params) : kUsage;
    }
    if (command == "dump" && (args.size() == 2 || (args.size() == 4 && args[2] == "--recovery"))) {
        std::optional<Key32> key;
        // The assignment runs only when the option is given; without it key stays empty, which
        // tells dump to take a password.
        if (args.size() == 4 && !(key = key_from_hex(args[3]))) {
            return kUsage;
        }
        return dump(path, key);
    }
    if (command == "put" && args.size() == 3) {
        return put(path, args[2]);
    }
    if (command == "merge" && args.size() == 3) {
        return merge(path, args[2]);
    }
    return kUsage;
}

}  // namespace

// Turns the outcome into the exit code: both catch clauses print to stderr and fall through to
// kFailed.
int main(int argc, char** argv) {
    try {
        const int rc = run(std::vector<std::string>(argv + 1, argv + argc));
        if (rc == kUsage) {
            std::cerr << kUsageText;
        }
        return rc;
    } catch (const Failure& failure) {
        std::cerr << "qv-vault: " << failure.what << "\n";
    } catch (const std::exception& e) {
        // Catches what the standard and JSON libraries throw, for instance json::dump on a string
        // that is not UTF-8.
        std::cerr << "qv-vault: " << e.what() << "\n";
    }
    return kFailed;
}
