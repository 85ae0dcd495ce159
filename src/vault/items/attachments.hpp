// Files attached to items, each kept as an entry of its own.
#pragma once

#include "records/item_record.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>

namespace qv::vault {

// Declares the calls that add, read out, save and remove an item's attachments, with a size
// constant of 15 * 1024 * 1024 = 15728640 bytes. Reading and saving go by the attachment's id
// alone, while adding and removing also take the item's id and a mutable ActivePath. Failures come
// back in the Result.
inline constexpr std::uint64_t kMaxAttachmentBytes = 15 * 1024 * 1024;

Result<records::Attachment, Error> add_attachment(const Env& env, Session& session,
                                                  ActivePath& active, const std::string& item_id,
                                                  const std::string& src,
                                                  const std::string& category);
// The bytes in standard Base64.
Result<std::string, Error> get_attachment(Session& session, const std::string& att_id);
// Success carries no value, so the caller learns of a failure from the Result alone.
Result<void, Error> save_attachment(const Env& env, Session& session, const std::string& att_id,
                                    const std::string& dest);
Result<void, Error> remove_attachment(const Env& env, Session& session, ActivePath& active,
                                      const std::string& item_id, const std::string& att_id);

}  // namespace qv::vault
