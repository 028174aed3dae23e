/*
 * Reduces a setting's value to text only to test it for blankness, so the value never reaches the
 * label.
 */
#include "core/model_display.h"

#include "core/json.h"
#include "core/text.h"

namespace model_display {

namespace {

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return json::numberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(json::write(value));
    // Empty text makes secretHint answer 未配置, whereas false or 0 become "false" or "0" and count
    // as configured.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

}  // namespace

QString secretHint(const QJsonValue& value)
{
    return text::isBlank(textForm(value)) ? QStringLiteral("未配置") : QStringLiteral("已配置（已隐藏）");
}

}  // namespace model_display
