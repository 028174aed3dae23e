/*
 * Carries out recurring page actions as coroutines that reach dialogs through UiServices, beside
 * plain functions that clean names, vet links and format sizes. openLink() hands its work to
 * runUi(), which turns a failure into a snack bar; pickFile() and saveBytes() throw instead, so
 * their caller has to deal with the failure. runUi(), confirm() and inputDialog() create a
 * StillWanted before their first co_await and test it afterwards, because the page may have gone
 * while they were suspended.
 */
#include "ui/components/common.h"

#include "core/app_log.h"
#include "core/still_wanted.h"
#include "core/text.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace common {

namespace {
const char kTooLarge[] = "文件超过客户端单次上传上限（30MB），可改用网页端上传更大文件。";
const char kRefusedLink[] = "此链接无法直接打开。";
const char kNotOpened[] = "无法打开链接。";
constexpr qint64 kReadChunk = 64 * 1024;

// Percent-decodes until nothing changes, so a key encoded once or several
// times over is seen as what it finally stands for.
QString fullyDecoded(QByteArray encoded)
{
    // "%2574oken" becomes "%74oken", then "token"; the third round changes nothing and ends the
    // loop.
    for (int round = 0; round < 16; ++round) {
        const QByteArray next = QByteArray::fromPercentEncoding(encoded);
        if (next == encoded)
            break;
        encoded = next;
    }
    return QString::fromUtf8(encoded);
}

bool hasTokenKey(const QUrl& url)
{
    if (!url.hasQuery())
        return false;
    // The query is split while still encoded, so an encoded "&" or "=" inside a key is not taken
    // for a separator. Each key is decoded only after that.
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        // A pair without "=" is all key, so "?token" counts just as "?token=x" does.
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (fullyDecoded(key) == QLatin1String("token"))
            return true;
    }
    return false;
}
}  // namespace

QString failureText(std::exception_ptr failure)
{
    return failureMessage(failure);
}

QCoro::Task<void> runUi(UiServices& ui, QObject* context, std::function<QCoro::Task<void>()> action,
                        std::optional<QString> success)
{
    const StillWanted wanted(context);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // The failure is kept rather than shown here, so that the test of `wanted` comes before
        // any message.
        failure = std::current_exception();
    }
    if (!wanted)
        co_return;
    if (failure)
        ui.showSnackBar(failureText(failure));
    else if (success)
        ui.showSnackBar(*success);
}

QCoro::Task<bool> confirm(UiServices& ui, QObject* context, QString title, QString message, QString button)
{
    const StillWanted wanted(context);
    bool answer = false;
    try {
        answer = co_await ui.askConfirmation(title, message, button);
    } catch (...) {
        // A prompt that fails counts as a "no", so the caller does not go on with something the
        // user never confirmed.
        AppLog::ignored("asking for a confirmation");
        answer = false;
    }
    // A "yes" that arrives after the context has gone is turned into false as well.
    co_return answer && wanted;
}

QCoro::Task<std::optional<QString>> inputDialog(UiServices& ui, QObject* context, InputRequest request)
{
    const StillWanted wanted(context);
    // Unlike in confirm(), an exception from the prompt passes through to the caller.
    std::optional<QString> answer = co_await ui.askText(request);
    if (!answer || !wanted)
        co_return std::nullopt;
    co_return text::trim(*answer);
}

QCoro::Task<std::optional<PickedBytes>> pickFile(UiServices& ui)
{
    platform::FileDialogs& dialogs = ui.fileDialogs();
    const std::optional<platform::PickedFile> picked = co_await dialogs.openFile(QString(), QStringList());
    if (!picked)
        co_return std::nullopt;
    QFile file(picked->path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the picked file: " + file.errorString().toStdString());
    QByteArray bytes;
    while (true) {
        const QByteArray chunk = file.read(kReadChunk);
        // An empty chunk means either the end of the file or a read error; only error() tells them
        // apart. Without this test a broken read would pass for a complete, shorter file.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw std::runtime_error("cannot read the picked file: " + file.errorString().toStdString());
            break;
        }
        // Tested before appending, so `bytes` never grows past the limit: a file of exactly
        // 31457280 bytes is accepted, one byte more throws.
        if (bytes.size() + chunk.size() > kPickFileLimit)
            throw AppError(QString::fromUtf8(kTooLarge));
        bytes.append(chunk);
    }
    QString name = picked->name;
    if (name.isEmpty())
        name = QFileInfo(picked->path).fileName();
    co_return PickedBytes{bytes, name};
}

namespace {

// Characters that must not reach a file name: folder separators, the drive
// and stream separator ":", C0 and C1 controls and DEL, and the bidirectional
// embeddings, overrides and isolates, which can show "exe.pdf" for a name
// that ends in ".exe".
bool refusedInShownName(char16_t c)
{
    // Works on single UTF-16 units. No range here touches the surrogates (0xD800 to 0xDFFF), so a
    // character outside the basic plane keeps both halves.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool refusedInFileName(char16_t c)
{
    return c == u'/' || c == u'\\' || c == u':' || refusedInShownName(c);
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9: device names on Windows, whatever the
// extension ("NUL.txt" opens the device too).
bool isDeviceName(const QString& name)
{
    // Only the part before the first dot counts, without its trailing blanks: "nul .tar.gz" gives
    // "nul ", then "nul", then "NUL".
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    // The exact length matters: "COM1" matches, while "COM10" and "COM0" are ordinary names.
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

}  // namespace

QString sanitizeShownName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (refusedInShownName(c.unicode()))
            c = QLatin1Char('_');
    }
    return out;
}

QString sanitizeFileName(const QString& suggested)
{
    QString out = suggested;
    for (QChar& c : out) {
        if (refusedInFileName(c.unicode()))
            c = QLatin1Char('_');
    }
    // Windows drops trailing dots and blanks, so "a.exe." would save as
    // "a.exe"; "." and ".." name folders.
    while (out.endsWith(u'.') || out.endsWith(u' '))
        out.chop(1);
    // A name that lost everything to the trimming gets a placeholder, but an empty suggestion
    // stays empty.
    if (out.isEmpty())
        return suggested.isEmpty() ? QString() : QStringLiteral("_");
    // Has to follow the trimming: "CON. " is recognised only once it has become "CON", and then
    // turns into "_CON".
    if (isDeviceName(out))
        out.prepend(u'_');
    return out;
}

QCoro::Task<bool> saveBytes(UiServices& ui, QString suggestedName, QByteArray bytes)
{
    platform::FileDialogs& dialogs = ui.fileDialogs();
    const QString title = QString::fromUtf8("保存文件");
    // Only the suggestion is cleaned; the path the dialog answers is used as it is.
    const QString name = sanitizeFileName(suggestedName);
    const std::optional<QString> path = co_await dialogs.saveFile(title, name);
    if (!path)
        co_return false;
    // Written beside the target and renamed over it only when complete, so a
    // failure leaves whatever was there before and no partial file.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the file: " + file.errorString().toStdString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is copied first, since cancelling sets an error of its own on the file.
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        // After cancelWriting(), commit() discards the temporary file and leaves the target alone.
        file.commit();
        throw std::runtime_error("cannot write the file: " + why);
    }
    // Data still buffered is written out here, so a full disk may show up only now; a successful
    // write() is not yet a saved file.
    if (!file.commit())
        throw std::runtime_error("cannot write the file: " + file.errorString().toStdString());
    co_return true;
}

std::optional<QUrl> openableLink(const std::optional<QString>& link)
{
    if (!link)
        return std::nullopt;
    // Strict parsing rejects a malformed link, where the tolerant mode would repair it into
    // something the server did not send.
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    // The second test looks for the "@" itself, for a link whose user information is present but
    // empty.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return std::nullopt;
    if (hasTokenKey(url))
        return std::nullopt;
    // Resolves dot segments, so a path "/a/../b" is handed on as "/b".
    return url.adjusted(QUrl::NormalizePathSegments);
}

QCoro::Task<void> openLink(UiServices& ui, QObject* context, std::optional<QString> link)
{
    const std::optional<QUrl> url = openableLink(link);
    if (!url) {
        // Without a context there is no page to tell, so the refusal stays silent.
        if (context)
            ui.showSnackBar(QString::fromUtf8(kRefusedLink), 4000);
        co_return;
    }
    // The lambda captures a pointer and a copy of the link, not references to this coroutine's
    // parameters. The UiServices itself must outlive the action.
    UiServices* services = &ui;
    const QUrl target = *url;
    std::function<QCoro::Task<void>()> action = [services, target]() -> QCoro::Task<void> {
        // open() reports failure by returning false; throwing an AppError makes runUi() show this
        // text instead of the general one.
        if (!services->urlOpener().open(target))
            throw AppError(QString::fromUtf8(kNotOpened));
        co_return;
    };
    co_await runUi(ui, context, std::move(action));
}

// The unit is chosen from the byte count before rounding: 1536 gives "1.5 KB", and 1048575 still
// gives "1024.0 KB". MB is the largest unit.
QString fileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace common
