// JSON helpers shared by every reader and writer of the client.
//
// Qt's QJsonDocument only accepts an object or an array at the top level and
// QJsonObject keeps its keys sorted. The server speaks plain JSON where any
// value may stand at the top, and several bodies and frames must keep the key
// order in which the client builds them, so these helpers fill both gaps.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace json {

// A failure to decode an answer or a record: invalid UTF-8, invalid JSON, or a
// value of the wrong type. Deliberately not an AppError: screens show such
// failures with the generic connection text.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Decodes strict UTF-8; throws DecodeError on any invalid sequence.
QString decodeUtf8(const QByteArray& bytes);

// Parses any top-level JSON value ("3", "\"x\"", "null", objects, arrays).
// Throws DecodeError when the bytes are not valid UTF-8 or not valid JSON.
QJsonValue parseAny(const QByteArray& utf8);

// The text form of a number: integral values without a fraction ("3", not
// "3.0"), integers stored exactly as integers printed exactly, everything else
// in the shortest form that reads back to the same double.
QString numberText(const QJsonValue& number);
QString numberText(double value);

// A JSON value whose objects keep their keys in insertion order. Used for
// request bodies, chat frames and records whose key order is part of the
// format. Cheap to copy (shared, immutable children).
class Ordered {
public:
    using Member = std::pair<QString, Ordered>;

    Ordered();                         // null
    Ordered(std::nullptr_t);           // null
    Ordered(bool b);
    Ordered(int n);
    Ordered(qint64 n);
    Ordered(double d);
    Ordered(const char* s);
    Ordered(const QString& s);
    Ordered(const QJsonValue& v);      // copies a parsed value (object keys in Qt's order)

    static Ordered object(std::initializer_list<Member> members = {});
    static Ordered array(std::initializer_list<Ordered> items = {});

    // Appends a member to an object, or an item to an array.
    Ordered& insert(const QString& key, const Ordered& value);
    Ordered& append(const Ordered& value);

    bool isObject() const;
    bool isArray() const;
    bool isNull() const;

    // Compact UTF-8 text, without blanks, like a browser's JSON.stringify.
    QByteArray toJson() const;
    // Indented text with the given number of blanks per level.
    QByteArray toIndentedJson(int indent = 2) const;
    // The same value as Qt's JSON (object keys sorted again).
    QJsonValue toJsonValue() const;

private:
    struct Obj { std::vector<Member> members; };
    struct Arr { std::vector<Ordered> items; };
    using Data = std::variant<std::monostate, bool, qint64, double, QString,
                              std::shared_ptr<Obj>, std::shared_ptr<Arr>>;
    Data m_data;
    void write(QByteArray& out, int indent, int depth) const;
};

// Serialises a Qt JSON value compactly (objects in Qt's sorted key order).
QByteArray write(const QJsonValue& value);
// Serialises with the given indentation (e.g. 2 blanks for display).
QByteArray writeIndented(const QJsonValue& value, int indent = 2);

// Writes a JSON string literal (with quotes) for the text.
void appendQuoted(QByteArray& out, QStringView text);

}  // namespace json
