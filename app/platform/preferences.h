// The local preference store ("theme", "locale", "send_with_enter", "win_x",
// "win_y", "win_w", "win_h") and the strict typed readers every caller uses.
//
// Values are kept in one small JSON object file so that texts, booleans and
// numbers keep their types across runs (an INI file would turn everything
// into text and "not a boolean" could no longer be told apart).
#pragma once

#include "platform/platform.h"

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace platform {

// A stored preference holds a value of another type than the one asked for.
class PreferenceTypeError : public std::runtime_error {
public:
    PreferenceTypeError(const QString& key, const char* expected);
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

// Strict readers: nullopt when the key is absent; PreferenceTypeError when it
// holds another type. No conversion between types ("true" is not a boolean,
// 1 is not a text).
std::optional<QString> readText(const PreferenceStore& store, const QString& key);
std::optional<bool> readBool(const PreferenceStore& store, const QString& key);
// Integers and reals alike, as a real number.
std::optional<double> readNumber(const PreferenceStore& store, const QString& key);

// The real store: one JSON object in a file, read on first use and rewritten
// atomically (write to a temporary file, then rename) on every change.
// A missing, unreadable or corrupt file reads as an empty store; the next
// successful change replaces it.
class JsonPreferenceStore final : public PreferenceStore {
public:
    explicit JsonPreferenceStore(QString filePath);

    // "preferences.json" in the per-user roaming application data folder,
    // whose last two levels are the company and the product name
    // (QStandardPaths::AppDataLocation of the application's organisation and
    // name, which the entry point sets to "TessalyAi" and "TessalyAi").
    static QString defaultFilePath();

    QString filePath() const { return m_path; }

    // QString, bool, qint64 (integral numbers) or double; an invalid QVariant
    // when absent. Values of other JSON types (written by hand) come back as
    // their QVariant form and fail every typed reader.
    QVariant value(const QString& key) const override;
    bool setValue(const QString& key, const QVariant& value) override;
    bool remove(const QString& key) override;

private:
    void ensureLoaded() const;
    bool persist(const QHash<QString, QJsonValue>& values) const;

    QString m_path;
    mutable bool m_loaded = false;
    mutable QHash<QString, QJsonValue> m_values;
};

}  // namespace platform
