// The error-body reader: any body of a failed answer gives an error whose
// text is never empty, bounded, and never carries a token or markup.
#include "data/api_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the status, the rest is the body.
    const int status = 300 + (data[0] | (data[1] << 8)) % 300;
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const ParsedApiError parsed = parseApiError(body);
    const auto clean = [](const QString& text) {
        return !text.contains(QLatin1String("token=")) && !text.contains(QLatin1String("Bearer "))
            && !text.contains(u'<');
    };
    if (parsed.message)
        fuzz::require(!parsed.message->isEmpty() && parsed.message->size() <= 300 && clean(*parsed.message),
                      "the server's message is shown only when it is safe");
    for (const QString& entry : parsed.validation)
        fuzz::require(!entry.isEmpty() && entry.size() <= 300 && clean(entry), "each validation entry is safe");

    const AppError error = appErrorForAnswer(status, body);
    fuzz::require(!error.message().isEmpty(), "an error always has a text");
    fuzz::require(error.message().size() <= 3 * 300 + 2, "the text is bounded");
    fuzz::require(clean(error.message()), "the text carries no token and no markup");
    fuzz::require(error.status() == status, "the error keeps the status");
    return 0;
}
