/*
 * Keeps preferences in a hash loaded from one JSON file, and reads them back with type checks. The
 * first access fills the hash; later reads come from memory alone, and a change is written out as
 * a whole new file before the hash takes it over. Values pass through toStored on the way in and
 * value() on the way out, and the free readers accept or reject the resulting QVariant by its
 * type.
 */
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace platform {

namespace {

// Refuse files that are clearly not ours rather than reading them whole.
constexpr qint64 kMaxFileSize = 1 << 20;

// Bool is not listed, so readNumber rejects a stored true instead of reading it as 1.
bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The JSON form of a value that the store accepts, or undefined.
QJsonValue toStored(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QString)
        return QJsonValue(value.toString());
    if (type == QMetaType::Bool)
        return QJsonValue(value.toBool());
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        // JSON has no form for NaN or infinity; undefined makes setValue refuse them.
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Undefined);
        return QJsonValue(d);
    }
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        // Too big for qint64, so it is kept as a double and loses its low digits:
        // 18446744073709551615 becomes 18446744073709551616.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return QJsonValue(double(u));
        return QJsonValue(qint64(u));
    }
    if (isNumberType(type))
        return QJsonValue(value.toLongLong());
    return QJsonValue(QJsonValue::Undefined);
}

}  // namespace

PreferenceTypeError::PreferenceTypeError(const QString& key, const char* expected)
    : std::runtime_error(("preference \"" + key.toStdString() + "\" is not " + expected)), m_key(key)
{
}

std::optional<QString> readText(const PreferenceStore& store, const QString& key)
{
    const QVariant v = store.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.metaType().id() != QMetaType::QString)
        throw PreferenceTypeError(key, "a text");
    return v.toString();
}

std::optional<bool> readBool(const PreferenceStore& store, const QString& key)
{
    const QVariant v = store.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.metaType().id() != QMetaType::Bool)
        throw PreferenceTypeError(key, "a boolean");
    return v.toBool();
}

std::optional<double> readNumber(const PreferenceStore& store, const QString& key)
{
    const QVariant v = store.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (!isNumberType(v.metaType().id()))
        throw PreferenceTypeError(key, "a number");
    // Whole numbers beyond 2^53 can lose precision here: 9007199254740993 comes back as
    // 9007199254740992.
    return v.toDouble();
}

JsonPreferenceStore::JsonPreferenceStore(QString filePath) : m_path(std::move(filePath)) {}

QString JsonPreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/preferences.json");
}

void JsonPreferenceStore::ensureLoaded() const
{
    if (m_loaded)
        return;
    // Set before the file is tried, so a failed load is not repeated; edits made to the file by
    // others after loading go unseen.
    m_loaded = true;
    m_values.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return;
    // Asks for one byte over the limit, so a file that grew after the size check still shows as
    // too large.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;  // corrupt: read as empty
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A null counts as absent, and the next write drops it from the file.
        if (!it.value().isNull())
            m_values.insert(it.key(), it.value());
    }
}

QVariant JsonPreferenceStore::value(const QString& key) const
{
    ensureLoaded();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return {};
    const QJsonValue& v = *it;
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // The smallest qint64 marks "not a whole number in range": 3.0 yields 3 and returns as
        // qint64, 2.5 yields the mark and returns as double. A stored -9223372036854775808 equals
        // the mark, so it comes back as double too.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return QVariant::fromValue(i);
        return d;
    }
    default:
        return v.toVariant();
    }
}

bool JsonPreferenceStore::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return remove(key);
    const QJsonValue stored = toStored(value);
    if (stored.isUndefined())
        return false;
    ensureLoaded();
    // Changed in a copy and persisted first, so a failed write leaves m_values as it was. Arrays
    // and objects written by hand under other keys travel along and are saved again.
    QHash<QString, QJsonValue> next = m_values;
    next.insert(key, stored);
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool JsonPreferenceStore::remove(const QString& key)
{
    ensureLoaded();
    if (!m_values.contains(key))
        return true;
    QHash<QString, QJsonValue> next = m_values;
    next.remove(key);
    if (!persist(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool JsonPreferenceStore::persist(const QHash<QString, QJsonValue>& values) const
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // The bytes replace the target only in commit(), so every earlier return leaves the old file
    // whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace platform
