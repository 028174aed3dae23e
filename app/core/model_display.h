// Display helpers of the model settings.
#pragma once

#include <QJsonValue>
#include <QString>

namespace model_display {

// Whether a secret (such as a model provider's "api_key") is configured,
// without showing it: "已配置（已隐藏）" when the value's text form, trimmed,
// is not empty; "未配置" otherwise (also for null and an absent value).
QString secretHint(const QJsonValue& value);

}  // namespace model_display
