#include "data/reply_words.h"

#include <simdjson.h>

#include <string_view>
#include <utility>

static_assert(reply_words::kPadding >= simdjson::SIMDJSON_PADDING);

namespace reply_words {

namespace {

// Deeper nesting than any word frame has goes the general way, whose own
// limit then decides.
constexpr size_t kDeepest = 32;

QString textOf(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// False when a value anywhere in `element` is a number Qt's parser refuses
// while simdjson reads it: a non-zero number too small for a double, which
// simdjson reads as 0. (One too large fails in both.) Any fraction read as 0
// is left to the general way, which decides.
bool numbersReadAlike(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::DOUBLE:
        return double(element) != 0.0;
    case simdjson::dom::element_type::ARRAY:
        for (const simdjson::dom::element item : simdjson::dom::array(element))
            if (!numbersReadAlike(item))
                return false;
        return true;
    case simdjson::dom::element_type::OBJECT:
        for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element))
            if (!numbersReadAlike(field.value))
                return false;
        return true;
    default:
        return true;
    }
}

// One of the fields read, at most once, of the one kind it may have.
struct Field {
    bool present = false;
    bool null = false;
    std::string_view text;

    // False when the field came twice or holds neither text nor (when
    // `nullable`) null.
    bool take(simdjson::dom::element value, bool nullable)
    {
        if (std::exchange(present, true))
            return false;
        if (nullable && value.is_null()) {
            null = true;
            return true;
        }
        // A text that begins with U+FEFF goes the general way: Qt's parser
        // keeps it when it is written "\ufeff" and drops it when it stands
        // as it is, which the text read here no longer tells apart (and
        // QString::fromUtf8 would drop it either way).
        return !value.get_string().get(text) && !text.starts_with("\xEF\xBB\xBF");
    }
};

}  // namespace

std::optional<ChatFrame> read(const char* utf8, qsizetype size)
{
    if (size <= 0 || size > kLongest || utf8[0] != '{')
        return std::nullopt;
    // One parser for every frame of the thread: it keeps its buffers, grown
    // to the longest frame it read.
    thread_local simdjson::dom::parser parser{size_t(kLongest)};
    thread_local const bool ready = parser.allocate(1024, kDeepest) == simdjson::SUCCESS;
    if (!ready)
        return std::nullopt;
    simdjson::dom::object object;
    if (parser.parse(utf8, size_t(size), false).get_object().get(object))
        return std::nullopt;
    Field type, thread, content;
    for (const simdjson::dom::key_value_pair field : object) {
        bool fine = true;
        if (field.key == "type")
            fine = type.take(field.value, false);
        else if (field.key == "thread_id")
            fine = thread.take(field.value, true);
        else if (field.key == "content")
            fine = content.take(field.value, false);
        else
            fine = numbersReadAlike(field.value);
        if (!fine)
            return std::nullopt;
    }
    ChatFrame frame;
    if (type.text == "token")
        frame.body = TokenFrame{textOf(content.text)};
    else if (type.text == "reasoning")
        frame.body = ReasoningFrame{textOf(content.text)};
    else
        return std::nullopt;
    if (thread.present && !thread.null)
        frame.threadId = textOf(thread.text);
    return frame;
}

}  // namespace reply_words
