/*
 * Reads JSON strictly and writes it through an ordered value tree. parseAny() checks the encoding
 * and then accepts exactly one value; Ordered holds a value as a variant whose objects keep their
 * members in a list, so output follows that list. Compact and indented output both end in the
 * recursive Ordered::write(), which uses appendQuoted() for strings and numberText() for doubles.
 * Arrays and objects sit behind shared pointers, so copying a tree is cheap, and insert() and
 * append() detach a shared node before changing it.
 */
#include "core/json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace json {

QString decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw DecodeError(QStringLiteral("invalid UTF-8"));
    return text;
}

QJsonValue parseAny(const QByteArray& utf8)
{
    // Validate the encoding first: Qt's parser replaces bad sequences silently.
    decodeUtf8(utf8);
    // The brackets let a bare value such as 5 or "a" through a parser that expects an array or
    // object at the top level.
    QByteArray wrapped;
    wrapped.reserve(utf8.size() + 2);
    wrapped.append('[').append(utf8).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw DecodeError(QStringLiteral("invalid JSON: ") + error.errorString());
    const QJsonArray array = doc.array();
    // Empty input becomes [] with no element, and 1,2 becomes [1,2] with two; both parse without
    // error and are refused here.
    if (array.size() != 1)
        throw DecodeError(QStringLiteral("invalid JSON: expected exactly one value"));
    return array.first();
}

QString numberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("null");
    // Whole values are written without fraction or exponent: 1000.0 gives 1000, and -0.0 gives 0
    // through the integer cast.
    if (value == std::floor(value) && std::fabs(value) < 1e21) {
        // The bound stays just under the qint64 maximum of about 9.22e18, because casting a double
        // outside the integer's range is undefined behaviour.
        if (std::fabs(value) < 9.2e18)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'f', 0);
    }
    // The fewest digits that read back as the same double, so 0.1 stays 0.1.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString numberText(const QJsonValue& number)
{
    // Integers that Qt stored exactly keep every digit.
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    // toInteger() returns the sentinel when the number is no exact qint64, for example 3.5. A
    // number equal to the sentinel also takes the double path, where -2^63 is still exact.
    const qint64 exact = number.toInteger(kSentinel);
    if (exact != kSentinel)
        return QString::number(exact);
    return numberText(number.toDouble());
}

void appendQuoted(QByteArray& out, QStringView text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Working on bytes is enough: in UTF-8 each byte of a multi-byte character is 0x80 or above,
    // so it matches no case here and is copied unchanged.
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

Ordered::Ordered() = default;
Ordered::Ordered(std::nullptr_t) {}
Ordered::Ordered(bool b) : m_data(b) {}
Ordered::Ordered(int n) : m_data(static_cast<qint64>(n)) {}
Ordered::Ordered(qint64 n) : m_data(n) {}
Ordered::Ordered(double d) : m_data(d) {}
Ordered::Ordered(const char* s) : m_data(QString::fromUtf8(s)) {}
Ordered::Ordered(const QString& s) : m_data(s) {}

Ordered::Ordered(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: m_data = v.toBool(); break;
    case QJsonValue::Double: {
        constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
        // Integers are kept apart from doubles so that large ones, such as 9007199254740993, do
        // not lose their last digit.
        const qint64 exact = v.toInteger(kSentinel);
        if (exact != kSentinel)
            m_data = exact;
        else
            m_data = v.toDouble();
        break;
    }
    case QJsonValue::String: m_data = v.toString(); break;
    case QJsonValue::Array: {
        auto arr = std::make_shared<Arr>();
        for (const QJsonValue& item : v.toArray())
            arr->items.emplace_back(item);
        m_data = arr;
        break;
    }
    case QJsonValue::Object: {
        auto obj = std::make_shared<Obj>();
        // QJsonObject iterates in sorted key order, so {"b":1,"a":2} arrives here as a, b; the
        // order of the source text is already gone.
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            obj->members.emplace_back(it.key(), Ordered(it.value()));
        m_data = obj;
        break;
    }
    // Null and Undefined keep the default value, the same as Ordered().
    default: break;
    }
}

Ordered Ordered::object(std::initializer_list<Member> members)
{
    Ordered o;
    auto obj = std::make_shared<Obj>();
    // Members are taken as given, without the search for an equal key that insert() makes, so a
    // key listed twice is written twice.
    obj->members.assign(members.begin(), members.end());
    o.m_data = obj;
    return o;
}

Ordered Ordered::array(std::initializer_list<Ordered> items)
{
    Ordered o;
    auto arr = std::make_shared<Arr>();
    arr->items.assign(items.begin(), items.end());
    o.m_data = arr;
    return o;
}

Ordered& Ordered::insert(const QString& key, const Ordered& value)
{
    auto* obj = std::get_if<std::shared_ptr<Obj>>(&m_data);
    if (!obj)
        throw std::logic_error("json::Ordered::insert on a value that is not an object");
    // Copy on write: children are shared between copies.
    if (obj->use_count() > 1)
        *obj = std::make_shared<Obj>(**obj);
    for (auto& member : (*obj)->members) {
        // A known key keeps its place: inserting a = 9 into {"a":1,"b":2} gives {"a":9,"b":2}. The
        // search is linear, so building a large object by insert() takes quadratic time.
        if (member.first == key) {
            member.second = value;
            return *this;
        }
    }
    (*obj)->members.emplace_back(key, value);
    return *this;
}

Ordered& Ordered::append(const Ordered& value)
{
    auto* arr = std::get_if<std::shared_ptr<Arr>>(&m_data);
    if (!arr)
        throw std::logic_error("json::Ordered::append on a value that is not an array");
    // After b = a both share one array with a use count of 2; b.append() clones it first and a
    // stays unchanged. The clone is shallow: nested arrays and objects remain shared until they
    // are changed themselves.
    if (arr->use_count() > 1)
        *arr = std::make_shared<Arr>(**arr);
    (*arr)->items.push_back(value);
    return *this;
}

bool Ordered::isObject() const { return std::holds_alternative<std::shared_ptr<Obj>>(m_data); }
bool Ordered::isArray() const { return std::holds_alternative<std::shared_ptr<Arr>>(m_data); }
bool Ordered::isNull() const { return std::holds_alternative<std::monostate>(m_data); }

static void newline(QByteArray& out, int indent, int depth)
{
    // An indent of zero or less selects the compact form, which is how toJson() gets its output
    // without line breaks.
    if (indent <= 0)
        return;
    out.append('\n');
    out.append(QByteArray(indent * depth, ' '));
}

void Ordered::write(QByteArray& out, int indent, int depth) const
{
    // The chain has no final else, so an alternative added to the variant without a branch here
    // would write nothing and leave broken JSON.
    std::visit([&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            out.append("null");
        } else if constexpr (std::is_same_v<T, bool>) {
            out.append(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, qint64>) {
            out.append(QByteArray::number(v));
        } else if constexpr (std::is_same_v<T, double>) {
            out.append(numberText(v).toUtf8());
        } else if constexpr (std::is_same_v<T, QString>) {
            appendQuoted(out, v);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<Obj>>) {
            if (v->members.empty()) {
                out.append("{}");
                // Leaves only the lambda; an empty object stays {} on one line even when
                // indenting.
                return;
            }
            out.append('{');
            bool first = true;
            for (const auto& [key, value] : v->members) {
                if (!first)
                    out.append(',');
                first = false;
                newline(out, indent, depth + 1);
                appendQuoted(out, key);
                out.append(indent > 0 ? ": " : ":");
                value.write(out, indent, depth + 1);
            }
            // Uses the object's own depth, one less than its members, so the closing brace lines
            // up with the line that opened it.
            newline(out, indent, depth);
            out.append('}');
        } else if constexpr (std::is_same_v<T, std::shared_ptr<Arr>>) {
            if (v->items.empty()) {
                out.append("[]");
                return;
            }
            out.append('[');
            bool first = true;
            for (const auto& item : v->items) {
                if (!first)
                    out.append(',');
                first = false;
                newline(out, indent, depth + 1);
                item.write(out, indent, depth + 1);
            }
            newline(out, indent, depth);
            out.append(']');
        }
    }, m_data);
}

QByteArray Ordered::toJson() const
{
    QByteArray out;
    write(out, 0, 0);
    return out;
}

QByteArray Ordered::toIndentedJson(int indent) const
{
    QByteArray out;
    write(out, indent, 0);
    return out;
}

QJsonValue Ordered::toJsonValue() const
{
    return std::visit([](const auto& v) -> QJsonValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            return QJsonValue(QJsonValue::Null);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint64>
                             || std::is_same_v<T, double> || std::is_same_v<T, QString>) {
            return QJsonValue(v);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<Obj>>) {
            QJsonObject o;
            // The order of members is lost here, because QJsonObject sorts its keys, and of two
            // equal keys the later value wins.
            for (const auto& [key, value] : v->members)
                o.insert(key, value.toJsonValue());
            return o;
        } else {
            QJsonArray a;
            for (const auto& item : v->items)
                a.append(item.toJsonValue());
            return a;
        }
    }, m_data);
}

QByteArray write(const QJsonValue& value)
{
    // Going through Ordered gives a QJsonValue the same escapes and number format as a tree built
    // by hand.
    return Ordered(value).toJson();
}

QByteArray writeIndented(const QJsonValue& value, int indent)
{
    return Ordered(value).toIndentedJson(indent);
}

}  // namespace json
