// The records' JSON forms for a caller that holds an already parsed value (a
// command's argument) or answers with one (a command's result): a refused
// value is worded as a wrong field inside a record is, and every result is
// written compact, keys in declaration order and 64-bit numbers exact.
#pragma once

#include "records/item_record.hpp"
#include "records/meta.hpp"
#include "records/results.hpp"

#include <quorvane/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::records {

// How a refusal names the value it found: the value itself ("integer `5`"),
// or its kind alone ("integer"), for a caller whose answer must not repeat
// what it was sent.
enum class FoundValues { shown, kind_only };

// Defined (in values.cpp; any other type does not link) for std::string,
// bool, std::vector<std::string>, ItemRecord, Meta and
// std::vector<ItemRecord>. The text names what was found and what was
// expected ("invalid type: integer `5`, expected a string").
template <class T>
qv::Result<T, std::string> read_value(const nlohmann::json& value,
                                      FoundValues found = FoundValues::shown);

// Defined (likewise) for bool, std::uint64_t, std::string, ItemRecord,
// Attachment, Meta, the single results of results.hpp and the lists that
// commands answer with.
template <class T>
std::string write_result(const T& value);

}  // namespace qv::records
