// How a vault command body fails: a kind, and for the failures of the system
// beneath (the data folder, the file system, the random generator) the
// system's own text. The bodies say no sentence themselves; every kind is
// worded for the user in one place (vault/texts/failures.hpp), which the
// command layer and the browser bridge answer with.
#pragma once

#include <quorvane/result.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace qv::vault {

enum class ErrorKind : std::uint8_t {
    System,  // detail: system_text, passed on as the system gave it

    Locked,  // no vault is unlocked, or its file came to hold another vault

    // Lifecycle and recovery
    VaultExists,
    CreateFailed,
    RecoverySetupFailed,
    NoVault,  // the profile's vault file cannot be read for any reason
    WrongPassword,
    MalformedRecoveryKey,
    WrongRecoveryKey,
    PasswordResetFailed,
    KitRegenerationFailed,
    DevUnlockDisabled,

    // Profiles
    NoMemberName,
    TooManyProfiles,  // detail: limit
    PrimaryProfileStays,

    // Unlock authenticator
    CodeMismatch,
    AuthenticatorNotSetUp,

    // Items and metadata. The "Some" kinds end a walk over every item at
    // the first that does not read; the others are about the one item a
    // caller named.
    SomeItemUnreadable,
    SomeItemCorrupt,
    ItemNotFound,
    ItemCorrupt,
    ItemSaveFailed,
    ItemUpdateFailed,
    SomeItemUpdateFailed,
    SomeItemMoveFailed,
    MetaCorrupt,
    MetaSaveFailed,
    MetaUpdateFailed,

    // Attachments
    AttachmentTooLarge,
    FileUnreadable,  // a file the user picked, for any reason left unsaid
    AttachmentStoreFailed,
    AttachmentNotFound,

    // Import
    ImportTooLarge,  // past the size or item bound; said as FileUnreadable is
    ImportStoreFailed,
    InvalidJson,
    NoItemsArray,
    NotOwnExport,
};

struct Error {
    ErrorKind kind = ErrorKind::System;
    std::string system_text;  // System: the system's text
    std::size_t limit = 0;    // TooManyProfiles: the most profiles there can be

    Error() = default;
    // So that fail(ErrorKind::Locked) fails any Result<T, Error>.
    Error(ErrorKind k) : kind(k) {}  // NOLINT(google-explicit-constructor)

    static Error system(std::string text) {
        Error error(ErrorKind::System);
        error.system_text = std::move(text);
        return error;
    }
    static Error too_many_profiles(std::size_t limit) {
        Error error(ErrorKind::TooManyProfiles);
        error.limit = limit;
        return error;
    }

    friend bool operator==(const Error&, const Error&) = default;
};

// A failure of the system beneath, its text passed on.
inline Failure<Error> system_failure(std::string text) {
    return Failure<Error>{Error::system(std::move(text))};
}

// A step of the system beneath that fails with its own text, as a step of a
// body.
template <class T>
Result<T, Error> system_step(Result<T, std::string>&& step) {
    if (!step) {
        return system_failure(std::move(step).error());
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(step).value();
    }
}

}  // namespace qv::vault
