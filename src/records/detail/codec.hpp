// How every record is read and written, once for all of them. A record type
// describes its fields in a `Schema` (name, member, required or defaulted, in
// declaration order); each field type has a `Codec` that knows its JSON form.
// From these two the same code reads the map and the array form on both
// reading paths and writes both written forms.
//
// The document path (bytes and text) is event driven: the JSON parser's
// events go to a stack of frames, one per open record or list, so records are
// built straight from the input and a repeated key is seen. The value path
// walks a tree the command layer has already parsed.
//
// Private to the records library.
#pragma once

#include "records/json_writer.hpp"
#include "records/values.hpp"

#include <quorvane/result.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace qv::records::detail {

// ---------------------------------------------------------------- schemas

template <class Record, class Type>
struct Field {
    using type = Type;
    std::string_view name;
    Type Record::*member;
    bool required;
};

template <class Record, class Type>
constexpr Field<Record, Type> required(std::string_view name, Type Record::*member) {
    return {name, member, true};
}

// Absent on reading: the member keeps the value the record's own initialiser
// gives it.
template <class Record, class Type>
constexpr Field<Record, Type> defaulted(std::string_view name, Type Record::*member) {
    return {name, member, false};
}

// Specialised for every record and result shape with
//   static constexpr std::string_view name;   (the type name in messages)
//   static constexpr auto fields = std::tuple{...};
template <class T>
struct Schema;

template <class T>
concept Described = requires {
    Schema<T>::fields;
};

template <Described T>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(Schema<T>::fields)>;

template <Described T>
constexpr auto field_names() {
    return std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
        Schema<T>::fields);
}

template <Described T>
constexpr auto field_required() {
    return std::apply(
        [](const auto&... f) { return std::array<bool, sizeof...(f)>{f.required...}; },
        Schema<T>::fields);
}

// Index of the field with exactly this key, or field_count<T> for none.
template <Described T>
std::size_t find_field(std::string_view key) {
    static constexpr auto names = field_names<T>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) {
            return i;
        }
    }
    return names.size();
}

// Calls fn(field) for the field at a run-time index.
template <Described T, class Fn>
bool with_field(std::size_t index, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool ok = false;
        (void)((index == I && (ok = fn(std::get<I>(Schema<T>::fields)), true)) || ...);
        return ok;
    }
    (std::make_index_sequence<field_count<T>>{});
}

// ---------------------------------------------------------------- errors

enum class Path { document, value };

// A scalar JSON value, as either path meets it.
struct Scalar {
    enum class Kind { null, boolean, negative, unsigned_integer, floating, string, other };
    Kind kind = Kind::null;
    bool flag = false;
    std::int64_t negative = 0;
    std::uint64_t number = 0;
    double floating = 0;
    std::string_view text;
};

// How messages name a found value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"".
std::string describe(const Scalar& scalar);
inline std::string_view container_name(bool object) {
    return object ? "map" : "sequence";
}

class ReadContext {
public:
    explicit ReadContext(Path path, FoundValues found = FoundValues::shown)
        : m_path(path), m_found(found) {}

    Path path() const noexcept { return m_path; }
    // A found value as this context's messages name it.
    std::string found(const Scalar& scalar) const;
    std::string found(const nlohmann::json& value) const;
    const std::string& error() const noexcept { return m_error; }
    std::string& error() noexcept { return m_error; }

    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }
    bool invalid_type(std::string_view found, std::string_view expected);
    bool invalid_value(std::string_view found, std::string_view expected);
    bool invalid_length(std::size_t length, std::string_view expected);
    bool missing_field(std::string_view name);
    bool duplicate_field(std::string_view name);

private:
    Path m_path;
    FoundValues m_found;
    std::string m_error;
};

// ---------------------------------------------------------------- document path

class DocumentReader;

// The receiver of the events inside one open object or array.
class Frame {
public:
    virtual ~Frame() = default;
    // A scalar member value or element.
    virtual bool value(DocumentReader& reader, const Scalar& scalar) = 0;
    // A member value or element that opens an object or an array.
    virtual bool start(DocumentReader& reader, bool object) = 0;
    virtual bool key(DocumentReader& reader, std::string_view key) = 0;
    // This frame's own object or array closes.
    virtual bool end(DocumentReader& reader) = 0;
};

// Arrays and objects may nest this deep, the outermost one counted.
inline constexpr std::size_t kMaxDepth = 127;
// At most this many values (scalars, objects and arrays) are read from one
// document: a few tiny values per byte could otherwise make a file or a
// peer's entry cost many times its size in memory. A vault of a hundred
// thousand items exported as JSON holds about three million.
inline constexpr std::size_t kMaxValues = 8'000'000;

class DocumentReader final : public ReadContext {
public:
    DocumentReader(Frame& root, std::size_t max_values)
        : ReadContext(Path::document), m_root(root), m_max_values(max_values) {}

    // The frame that receives the events of the object or array just opened.
    void push(std::unique_ptr<Frame> frame) { m_frames.push_back(std::move(frame)); }
    // The object or array just opened is skipped with everything inside it.
    void skip_container() { m_skip = 1; }

    bool on_scalar(const Scalar& scalar);
    bool on_key(std::string_view key);
    bool on_open(bool object);
    bool on_close();

private:
    // Counts one more value read; false (with the error set) past the bound.
    bool count_value();
    Frame& top() { return m_frames.empty() ? m_root : *m_frames.back(); }

    Frame& m_root;
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::size_t m_depth = 0;  // objects and arrays open
    std::size_t m_skip = 0;
    std::size_t m_values = 0;
    std::size_t m_max_values;
};

// read_document without the message: true when the document reads. Its
// parser reads straight from the bytes, without keeping count of the
// position, which makes it several times quicker.
bool read_document_quickly(std::string_view input, Frame& root, std::size_t max_values);
// read_document_quickly for the documents this program writes itself, by a
// reader of its own, several times quicker still: it accepts only what the
// strict parser accepts, with the same events, and refuses besides every
// fault what it leaves to that parser (a minus sign, a fraction, an
// exponent, an integer of 2^64 or more, an escaped surrogate).
bool read_document_directly(std::string_view input, Frame& root, std::size_t max_values);
// Parses one whole document into `root`; the error carries its position.
// A leading byte-order mark and any NUL byte are refused, and so is a
// document of more than `max_values` values.
std::optional<std::string> read_document(std::string_view input, Frame& root,
                                         std::size_t max_values = kMaxValues);

// ---------------------------------------------------------------- value path

Scalar scalar_of(const nlohmann::json& value);

// ---------------------------------------------------------------- codecs

template <class T>
struct Codec;

// A field type that only has scalar JSON forms.
template <class Derived, class T>
struct ScalarCodec {
    static bool start(DocumentReader& reader, T&, bool object) {
        return reader.invalid_type(container_name(object), Derived::expected);
    }
    static bool from_value(ReadContext& context, T& out, const nlohmann::json& value) {
        if (value.is_structured()) {
            return context.invalid_type(container_name(value.is_object()), Derived::expected);
        }
        return Derived::scalar(context, out, scalar_of(value));
    }
};

template <>
struct Codec<std::string> : ScalarCodec<Codec<std::string>, std::string> {
    static constexpr std::string_view expected = "a string";
    static bool scalar(ReadContext& context, std::string& out, const Scalar& s) {
        if (s.kind != Scalar::Kind::string) {
            return context.invalid_type(context.found(s), expected);
        }
        out.assign(s.text);
        return true;
    }
    static void write(JsonWriter& writer, const std::string& value) { writer.text(value); }
};

template <>
struct Codec<bool> : ScalarCodec<Codec<bool>, bool> {
    static constexpr std::string_view expected = "a boolean";
    static bool scalar(ReadContext& context, bool& out, const Scalar& s) {
        if (s.kind != Scalar::Kind::boolean) {
            return context.invalid_type(context.found(s), expected);
        }
        out = s.flag;
        return true;
    }
    static void write(JsonWriter& writer, bool value) { writer.flag(value); }
};

template <class T>
constexpr std::string_view unsigned_name() {
    if constexpr (sizeof(T) == 1) {
        return "u8";
    } else if constexpr (sizeof(T) == 2) {
        return "u16";
    } else if constexpr (sizeof(T) == 4) {
        return "u32";
    } else {
        return "u64";
    }
}

// Whole numbers stay exact: a JSON number with a fraction or an exponent is
// a floating-point value and never an integer, even when it is whole.
template <class T>
requires std::unsigned_integral<T> &&
    (!std::same_as<T, bool>)struct Codec<T> : ScalarCodec<Codec<T>, T> {
    static constexpr std::string_view expected = unsigned_name<T>();
    static bool scalar(ReadContext& context, T& out, const Scalar& s) {
        if (s.kind == Scalar::Kind::negative) {
            return context.invalid_value(context.found(s), expected);
        }
        if (s.kind != Scalar::Kind::unsigned_integer) {
            return context.invalid_type(context.found(s), expected);
        }
        if (s.number > std::numeric_limits<T>::max()) {
            return context.invalid_value(context.found(s), expected);
        }
        out = static_cast<T>(s.number);
        return true;
    }
    static void write(JsonWriter& writer, T value) { writer.number(value); }
};

template <class E>
class ListFrame final : public Frame {
public:
    explicit ListFrame(std::vector<E>* out) : m_out(out) {}
    bool value(DocumentReader& reader, const Scalar& scalar) override {
        return Codec<E>::scalar(reader, m_out->emplace_back(), scalar);
    }
    bool start(DocumentReader& reader, bool object) override {
        // The element's frame keeps a pointer to it; nothing is appended to
        // this list until that frame is done.
        return Codec<E>::start(reader, m_out->emplace_back(), object);
    }
    bool key(DocumentReader&, std::string_view) override { return true; }
    bool end(DocumentReader&) override { return true; }

private:
    std::vector<E>* m_out;
};

template <class E>
struct Codec<std::vector<E>> {
    static constexpr std::string_view expected = "a sequence";
    static bool scalar(ReadContext& context, std::vector<E>&, const Scalar& s) {
        return context.invalid_type(context.found(s), expected);
    }
    static bool start(DocumentReader& reader, std::vector<E>& out, bool object) {
        if (object) {
            return reader.invalid_type(container_name(true), expected);
        }
        reader.push(std::make_unique<ListFrame<E>>(&out));
        return true;
    }
    static bool from_value(ReadContext& context, std::vector<E>& out, const nlohmann::json& value) {
        if (value.is_object()) {
            return context.invalid_type(container_name(true), expected);
        }
        if (!value.is_array()) {
            return scalar(context, out, scalar_of(value));
        }
        out.reserve(value.size());
        for (const auto& element : value) {
            if (!Codec<E>::from_value(context, out.emplace_back(), element)) {
                return false;
            }
        }
        return true;
    }
    static void write(JsonWriter& writer, const std::vector<E>& values) {
        writer.begin_array();
        for (const auto& v : values) {
            Codec<E>::write(writer, v);
        }
        writer.end_array();
    }
};

// --- records

template <Described T>
std::string struct_name() {
    return "struct " + std::string(Schema<T>::name);
}

template <Described T>
std::string struct_array_name() {
    return struct_name<T>() + " with " + std::to_string(field_count<T>) + " elements";
}

// After a map form: the first required field that did not occur.
template <Described T>
bool check_map_complete(ReadContext& context, std::uint32_t seen) {
    static constexpr auto names = field_names<T>();
    static constexpr auto needed = field_required<T>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (needed[i] && (seen & (1U << i)) == 0) {
            return context.missing_field(names[i]);
        }
    }
    return true;
}

// After an array form of `count` elements: the first required field beyond
// its end, named by its position.
template <Described T>
bool check_array_complete(ReadContext& context, std::size_t count) {
    static constexpr auto needed = field_required<T>();
    for (std::size_t i = count; i < needed.size(); ++i) {
        if (needed[i]) {
            return context.invalid_length(i, struct_array_name<T>());
        }
    }
    return true;
}

template <Described T>
class RecordFrame final : public Frame {
    static_assert(field_count<T> <= 32, "the seen-field mask holds 32 fields");

public:
    RecordFrame(T* out, bool map) : m_out(out), m_map(map) {}

    bool key(DocumentReader& reader, std::string_view key) override {
        m_pending = find_field<T>(key);
        if (m_pending == field_count<T>) {
            return true;
        }
        const std::uint32_t bit = 1U << m_pending;
        if ((m_seen & bit) != 0) {
            return reader.duplicate_field(key);
        }
        m_seen |= bit;
        return true;
    }

    bool value(DocumentReader& reader, const Scalar& scalar) override {
        std::size_t index = 0;
        if (!next(reader, index)) {
            return false;
        }
        if (index == field_count<T>) {
            return true;
        }
        return with_field<T>(index, [&](const auto& f) {
            using F = typename std::decay_t<decltype(f)>::type;
            return Codec<F>::scalar(reader, m_out->*f.member, scalar);
        });
    }

    bool start(DocumentReader& reader, bool object) override {
        std::size_t index = 0;
        if (!next(reader, index)) {
            return false;
        }
        if (index == field_count<T>) {
            reader.skip_container();
            return true;
        }
        return with_field<T>(index, [&](const auto& f) {
            using F = typename std::decay_t<decltype(f)>::type;
            return Codec<F>::start(reader, m_out->*f.member, object);
        });
    }

    bool end(DocumentReader& reader) override {
        return m_map ? check_map_complete<T>(reader, m_seen)
                     : check_array_complete<T>(reader, m_count);
    }

private:
    // The field that the next value belongs to; field_count<T> to skip it.
    bool next(DocumentReader& reader, std::size_t& index) {
        if (m_map) {
            index = m_pending;
            m_pending = field_count<T>;
            return true;
        }
        if (m_count == field_count<T>) {
            return reader.fail("trailing characters");
        }
        index = m_count++;
        return true;
    }

    T* m_out;
    bool m_map;
    std::uint32_t m_seen = 0;
    std::size_t m_pending = field_count<T>;
    std::size_t m_count = 0;
};

template <Described T>
bool record_from_object(ReadContext& context, T& out, const nlohmann::json& object) {
    std::uint32_t seen = 0;
    // The parsed object keeps its keys in ascending order, so that is the
    // order in which members are taken and the first fault is found.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::size_t index = find_field<T>(it.key());
        if (index == field_count<T>) {
            continue;
        }
        seen |= 1U << index;
        const bool ok = with_field<T>(index, [&](const auto& f) {
            using F = typename std::decay_t<decltype(f)>::type;
            return Codec<F>::from_value(context, out.*f.member, it.value());
        });
        if (!ok) {
            return false;
        }
    }
    return check_map_complete<T>(context, seen);
}

template <Described T>
bool record_from_array(ReadContext& context, T& out, const nlohmann::json& array) {
    const std::size_t count = array.size();
    for (std::size_t i = 0; i < count && i < field_count<T>; ++i) {
        const bool ok = with_field<T>(i, [&](const auto& f) {
            using F = typename std::decay_t<decltype(f)>::type;
            return Codec<F>::from_value(context, out.*f.member, array[i]);
        });
        if (!ok) {
            return false;
        }
    }
    if (!check_array_complete<T>(context, count)) {
        return false;
    }
    if (count > field_count<T>) {
        return context.invalid_length(count, "fewer elements in array");
    }
    return true;
}

template <Described T>
struct Codec<T> {
    static bool scalar(ReadContext& context, T&, const Scalar& s) {
        return context.invalid_type(context.found(s), struct_name<T>());
    }
    static bool start(DocumentReader& reader, T& out, bool object) {
        reader.push(std::make_unique<RecordFrame<T>>(&out, object));
        return true;
    }
    static bool from_value(ReadContext& context, T& out, const nlohmann::json& value) {
        if (value.is_object()) {
            return record_from_object(context, out, value);
        }
        if (value.is_array()) {
            return record_from_array(context, out, value);
        }
        return scalar(context, out, scalar_of(value));
    }
    static void write(JsonWriter& writer, const T& record) {
        writer.begin_object();
        std::apply(
            [&](const auto&... f) {
                ((writer.key(f.name),
                  Codec<typename std::decay_t<decltype(f)>::type>::write(writer, record.*f.member)),
                 ...);
            },
            Schema<T>::fields);
        writer.end_object();
    }
};

// ---------------------------------------------------------------- entry points

template <class T>
class RootFrame final : public Frame {
public:
    explicit RootFrame(T* out) : m_out(out) {}
    bool value(DocumentReader& reader, const Scalar& scalar) override {
        return Codec<T>::scalar(reader, *m_out, scalar);
    }
    bool start(DocumentReader& reader, bool object) override {
        return Codec<T>::start(reader, *m_out, object);
    }
    bool key(DocumentReader&, std::string_view) override { return true; }
    bool end(DocumentReader&) override { return true; }

private:
    T* m_out;
};

template <class T>
qv::Result<T, std::string> read_text(std::string_view input, std::size_t max_values = kMaxValues) {
    {
        T out{};
        RootFrame<T> root(&out);
        if (read_document_directly(input, root, max_values)) {
            return out;
        }
    }
    // What the direct reader leaves to the strict parser, or refuses.
    {
        T out{};
        RootFrame<T> root(&out);
        if (read_document_quickly(input, root, max_values)) {
            return out;
        }
    }
    // Only a document that fails is read once more, by the reader that
    // keeps count of its position for the message.
    T out{};
    RootFrame<T> root(&out);
    if (auto error = read_document(input, root, max_values)) {
        return qv::fail(std::move(*error));
    }
    return out;
}

template <class T>
qv::Result<T, std::string> read_bytes(std::span<const std::uint8_t> input) {
    return read_text<T>(
        std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
}

template <class T>
qv::Result<T, std::string> read_value(const nlohmann::json& value,
                                      FoundValues found = FoundValues::shown) {
    T out{};
    ReadContext context(Path::value, found);
    if (!Codec<T>::from_value(context, out, value)) {
        return qv::fail(std::move(context.error()));
    }
    return out;
}

template <class T>
void write_compact(const T& value, std::string& out) {
    JsonWriter writer(out, JsonWriter::Style::compact);
    Codec<T>::write(writer, value);
}

// A new output text for one whole value.
template <class T>
std::string to_compact(const T& value) {
    std::string out;
    out.reserve(128);
    write_compact(value, out);
    return out;
}

template <class T>
std::string to_pretty(const T& value) {
    std::string out;
    out.reserve(128);
    JsonWriter writer(out, JsonWriter::Style::pretty);
    Codec<T>::write(writer, value);
    return out;
}

}  // namespace qv::records::detail
