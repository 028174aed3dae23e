/*
 * Checks the QVariant's type before converting it, since QVariant itself would turn the text "12"
 * into a number or a number into text.
 */
#include "platform/preference_reads.h"

#include <cmath>
#include <limits>

namespace platform {

std::optional<QString> readText(const PreferenceStore& store, const QString& key)
{
    const QVariant value = store.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<int> readInt(const PreferenceStore& store, const QString& key)
{
    const QVariant value = store.value(key);
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = static_cast<double>(value.toLongLong());
        // Beyond the qint64 range toLongLong() wraps, so 18446744073709551615 would arrive as -1
        // and pass the range check below; the unsigned value is tested instead.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(std::numeric_limits<int>::max()))
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    number = std::round(number);
    // Tested after rounding and before the cast, which is undefined out of range: 2147483647.4
    // rounds to 2147483647 and passes, 2147483647.5 becomes 2147483648 and gives nullopt.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace platform
