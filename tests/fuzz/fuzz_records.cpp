// Every record reader over any JSON the server could send: each either reads
// the value or fails with json::DecodeError (or, where its answer is
// incomplete, AppError); nothing else escapes and nothing crashes.
#include "data/api_error.h"
#include "data/auth_records.h"
#include "data/experts.h"
#include "data/models.h"
#include "data/notifications.h"
#include "fuzz_support.h"

#include <functional>

namespace {

// Runs one read and swallows the two failures a reader may report. Any other exception passes
// through here and out of the fuzz entry point, which ends the run as a crash, so a wider catch
// would hide what the target looks for.
void tolerant(const std::function<void()>& read)
{
    try {
        read();
    } catch (const json::DecodeError&) {
    } catch (const AppError&) {
    }
}

// Calls made without tolerant() hold their reader to a stricter rule: textOf, anyText,
// DashboardPush::parse, objects and flag must take the value without throwing at all.
void readAll(const QJsonValue& value)
{
    (void)models::textOf(value);
    (void)models::anyText(value);
    (void)DashboardPush::parse(value);
    tolerant([&] { (void)models::parseTime(value); });
    const QJsonObject o = value.toObject();
    const QList<QJsonObject> list = models::objects(value);
    QList<QJsonObject> candidates = list;
    // toObject() turns an array or a number into an empty object, so the value itself joins the
    // candidates only when it really is an object.
    if (value.isObject())
        candidates.prepend(o);
    for (const QJsonObject& item : candidates) {
        tolerant([&] { (void)HistoryPage::fromJson(item); });
        tolerant([&] { (void)ChatMessage::fromJson(item, 0); });
        tolerant([&] { (void)Conversation::fromJson(item); });
        tolerant([&] { (void)Agent::fromJson(item); });
        (void)ModelChoice::fromJson(item);   // never fails
        tolerant([&] { (void)UserProfile::fromJson(item); });
        tolerant([&] { (void)WorkspaceFile::fromJson(item); });
        tolerant([&] { (void)SignInResult::fromJson(item); });
        tolerant([&] { (void)PhoneCodeResult::fromJson(item); });
        tolerant([&] { (void)PhoneStatus::fromJson(item); });
        for (ExpertSource source : {ExpertSource::builtin, ExpertSource::published, ExpertSource::market})
            tolerant([&] { (void)ExpertTemplate::fromJson(item, source); });
        // The keys come from the item itself, so the getters meet whatever type the input gave
        // them, such as integer() on {"a": "x"}.
        for (auto it = item.begin(); it != item.end(); ++it) {
            tolerant([&] { (void)models::text(item, it.key()); });
            tolerant([&] { (void)models::integer(item, it.key()); });
            tolerant([&] { (void)models::parseTime(it.value()); });
            (void)models::flag(item, it.key());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QJsonValue value;
    try {
        value = json::parseAny(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const json::DecodeError&) {
        return 0;
    }
    readAll(value);
    return 0;
}
