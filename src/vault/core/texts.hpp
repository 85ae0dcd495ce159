// Every sentence the vault service says to the user, in one place, worded
// exactly as the front end shows it.
#pragma once

#include <string_view>

namespace qv::vault::texts {

// The texts are views of string literals, which live as long as the program, so a view may be kept
// anywhere. Code that returns one as a std::string error copies it first, as active_vault_path
// does with this one.
inline constexpr std::string_view kVaultLocked = "Vault is locked.";

// Lifecycle and recovery
inline constexpr std::string_view kVaultExists = "A vault already exists on this device.";
inline constexpr std::string_view kCouldNotCreateVault = "Could not create the vault.";
inline constexpr std::string_view kCouldNotSetUpRecovery = "Could not set up recovery.";
inline constexpr std::string_view kNoVaultFound = "No vault found on this device.";
// Names both causes in one sentence, so it fits a failed unlock whichever of the two it was.
inline constexpr std::string_view kIncorrectPassword =
    "Incorrect master password, or the vault is corrupted.";
// About the form of the key that was typed, while kIncorrectRecoveryKey is about a key that does
// not open the vault.
inline constexpr std::string_view kInvalidRecoveryKey =
    "That doesn't look like a valid recovery key.";
inline constexpr std::string_view kIncorrectRecoveryKey =
    "Incorrect recovery key, or the vault is corrupted.";
inline constexpr std::string_view kCouldNotResetPassword = "Could not reset the password.";
inline constexpr std::string_view kCouldNotRegenerateKit =
    "Could not regenerate the Emergency Kit.";
inline constexpr std::string_view kDevUnlockDisabled =
    "Developer unlock is disabled in release builds.";

// Profiles
inline constexpr std::string_view kEnterMemberName = "Enter a name for this family member.";
// "{}" stands for the limit.
inline constexpr std::string_view kTooManyProfiles = "You can have at most {} profiles.";
inline constexpr std::string_view kPrimaryProfileStays = "The primary profile can't be removed.";

// Unlock authenticator
inline constexpr std::string_view kCodeDidNotMatch =
    "That code didn't match. Check your Authenticator and try again.";
inline constexpr std::string_view kAuthenticatorNotSetUp = "Authenticator not set up.";

// Items and metadata
inline constexpr std::string_view kCouldNotReadAnItem = "Could not read an item.";
// ItemListCache::refresh answers with this when read_item fails for a reason other than
// Unreadable, and with kCouldNotReadAnItem when it is Unreadable. One such item fails the whole
// listing.
inline constexpr std::string_view kAnItemIsCorrupted = "An item is corrupted.";
// item_failure_text picks this for Unreadable. find_item also gives Unreadable for an id that
// cannot be an item's, so such an id gets the same answer as a missing item.
inline constexpr std::string_view kItemNotFound = "Item not found.";
// The other answer of item_failure_text, for an item whose failure is not Unreadable.
inline constexpr std::string_view kItemIsCorrupted = "Item is corrupted.";
inline constexpr std::string_view kCouldNotSaveItem = "Could not save the item.";
inline constexpr std::string_view kCouldNotUpdateTheItem = "Could not update the item.";
// Differs from kCouldNotUpdateTheItem only in "an" for "the": it does not point at one particular
// item.
inline constexpr std::string_view kCouldNotUpdateAnItem = "Could not update an item.";
inline constexpr std::string_view kCouldNotMoveAnItem = "Could not move an item.";
inline constexpr std::string_view kMetadataCorrupted = "Metadata is corrupted.";
inline constexpr std::string_view kCouldNotSaveMetadata = "Could not save organization metadata.";
inline constexpr std::string_view kCouldNotUpdateMetadata = "Could not update metadata.";

// Attachments
inline constexpr std::string_view kOverAttachmentLimit =
    "That file is over the 15 MB attachment limit.";
inline constexpr std::string_view kCouldNotReadTheFile = "Could not read the file.";
inline constexpr std::string_view kCouldNotStoreAttachment = "Could not store the attachment.";
inline constexpr std::string_view kAttachmentNotFound = "Attachment not found.";

// Import
inline constexpr std::string_view kCouldNotStoreImportedItem = "Could not store an imported item.";
inline constexpr std::string_view kInvalidJson = "Invalid JSON.";
// The inner quotes are escaped for C++ only; the user sees plain quotes around items.
inline constexpr std::string_view kNoItemsArray = "No \"items\" array found.";
inline constexpr std::string_view kNotOwnExport = "Not a valid Quorvane JSON export.";

}  // namespace qv::vault::texts
