/*
 * Turns a failure's kind into the one sentence shown for it. The entry point first takes out the
 * two kinds that carry data of their own: a system failure brings its finished text, and the
 * profile limit brings a number to be set into a template. The other kinds go on to a switch over
 * constant sentences. No state is kept, so the same error gives the same text every time.
 */
#include "vault/texts/failures.hpp"

#include "vault/base/texts.hpp"

#include <string_view>

namespace qv::vault {

namespace {

// "{}" stands for the limit.
constexpr std::string_view kTooManyProfiles = "You can have at most {} profiles.";

// The template must keep its "{}", because both halves are cut at the position found for it. With
// a limit of 5, the mark is at index 21: the first 21 characters are kept, "5" is added, and the
// rest follows from index 23, giving "You can have at most 5 profiles."
std::string too_many_profiles(std::size_t limit) {
    const auto at = kTooManyProfiles.find("{}");
    std::string text(kTooManyProfiles.substr(0, at));
    text += std::to_string(limit);
    text += kTooManyProfiles.substr(at + 2);
    return text;
}

// Every kind has its sentence: a kind added without one fails the build
// (-Wswitch), so the fallback below is never reached.
std::string_view fixed_text(ErrorKind kind) {
    // This switch has no default on purpose: one would silence the warning that catches a kind
    // without a sentence.
    switch (kind) {
        // These two have no constant sentence, and error_text answers them before it gets here.
        // They are listed only so that the switch stays complete.
        case ErrorKind::System:
        case ErrorKind::TooManyProfiles:
            break;
        case ErrorKind::Locked:
            return "Vault is locked.";

        case ErrorKind::VaultExists:
            return "A vault already exists on this device.";
        case ErrorKind::CreateFailed:
            return "Could not create the vault.";
        case ErrorKind::RecoverySetupFailed:
            return "Could not set up recovery.";
        case ErrorKind::NoVault:
            return "No vault found on this device.";
        case ErrorKind::WrongPassword:
            return "Incorrect master password, or the vault is corrupted.";
        case ErrorKind::MalformedRecoveryKey:
            return "That doesn't look like a valid recovery key.";
        case ErrorKind::WrongRecoveryKey:
            return "Incorrect recovery key, or the vault is corrupted.";
        case ErrorKind::PasswordResetFailed:
            return "Could not reset the password.";
        case ErrorKind::KitRegenerationFailed:
            return "Could not regenerate the Emergency Kit.";
        case ErrorKind::DevUnlockDisabled:
            return "Developer unlock is disabled in release builds.";

        case ErrorKind::NoMemberName:
            return "Enter a name for this family member.";
        case ErrorKind::PrimaryProfileStays:
            return "The primary profile can't be removed.";

        case ErrorKind::CodeMismatch:
            return "That code didn't match. Check your Authenticator and try again.";
        case ErrorKind::AuthenticatorNotSetUp:
            return "Authenticator not set up.";

        // The listing shows an item that does not read under the same words.
        case ErrorKind::SomeItemUnreadable:
            // The shared constant keeps both places in step, so a change of wording belongs in its
            // definition and not here.
            return vault::texts::kCouldNotReadAnItem;
        case ErrorKind::SomeItemCorrupt:
            return vault::texts::kAnItemIsCorrupted;
        case ErrorKind::ItemNotFound:
            return "Item not found.";
        case ErrorKind::ItemCorrupt:
            return "Item is corrupted.";
        case ErrorKind::ItemSaveFailed:
            return "Could not save the item.";
        case ErrorKind::ItemUpdateFailed:
            return "Could not update the item.";
        case ErrorKind::SomeItemUpdateFailed:
            return "Could not update an item.";
        case ErrorKind::SomeItemMoveFailed:
            return "Could not move an item.";
        case ErrorKind::MetaCorrupt:
            return "Metadata is corrupted.";
        case ErrorKind::MetaSaveFailed:
            return "Could not save organization metadata.";
        case ErrorKind::MetaUpdateFailed:
            return "Could not update metadata.";

        case ErrorKind::AttachmentTooLarge:
            // The number is part of the sentence and not taken from error.limit, so a change of
            // the attachment limit needs a change here too.
            return "That file is over the 15 MB attachment limit.";
        // Both kinds read the same to the user but must stay apart in code: parse_import hands on
        // ImportTooLarge at once, while after other failures of the foreign reader it still tries
        // the own export.
        case ErrorKind::FileUnreadable:
        case ErrorKind::ImportTooLarge:
            return "Could not read the file.";
        case ErrorKind::AttachmentStoreFailed:
            return "Could not store the attachment.";
        case ErrorKind::AttachmentNotFound:
            return "Attachment not found.";

        case ErrorKind::ImportStoreFailed:
            return "Could not store an imported item.";
        case ErrorKind::InvalidJson:
            return "Invalid JSON.";
        case ErrorKind::NoItemsArray:
            return "No \"items\" array found.";
        case ErrorKind::NotOwnExport:
            return "Not a valid Quorvane JSON export.";
    }
    return {};
}

}  // namespace

std::string error_text(const Error& error) {
    // A new kind that brings its own data needs a case here. The default would send it to
    // fixed_text, which sees the kind alone and not the rest of the error.
    switch (error.kind) {
        case ErrorKind::System:
            return error.system_text;
        case ErrorKind::TooManyProfiles:
            return too_many_profiles(error.limit);
        default:
            // The constant is copied, so the caller owns its string whichever branch made it.
            return std::string(fixed_text(error.kind));
    }
}

}  // namespace qv::vault
