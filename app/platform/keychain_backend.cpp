/*
 * Reads, writes and deletes keyring entries as coroutines, each over a fresh qtkeychain job. An
 * operation builds its job, awaits run, then inspects the job's error code, which fail turns into
 * the exception callers see. The coroutine owns the job because error and text are read after the
 * wait.
 */
#include "platform/keychain_backend.h"

#include <qt6keychain/keychain.h>

#include "core/signal_wait.h"

#include <memory>

namespace {

// Deletion goes through the event loop: a coroutine resumed by finished may end while the job is
// still emitting that signal, and a direct delete would destroy the sender under it.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job>
using JobPtr = std::unique_ptr<Job, LaterDelete>;

template <typename Job>
JobPtr<Job> makeJob(const QString& service, const QString& key)
{
    JobPtr<Job> job(new Job(service));
    // Otherwise the job would delete itself after finishing, while JobPtr still owns it and
    // error() is yet to be read.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for its end (some backends finish inside start()).
QCoro::Task<void> run(QKeychain::Job* job)
{
    auto finished = std::make_shared<bool>(false);
    // Connected before start(), since the signal of a job that finishes inside it would otherwise
    // pass unnoticed and the await below would wait for it in vain.
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await signal_wait::next(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job)
{
    throw platform::SecretStoreError(QStringLiteral("%1 failed (%2): %3")
                                         .arg(QLatin1String(what))
                                         .arg(int(job.error()))
                                         .arg(job.errorString()));
}

}  // namespace

const QString KeychainBackend::kServiceName = QStringLiteral("TessalyAi");

KeychainBackend::KeychainBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainBackend::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("keychain read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainBackend::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("keychain write", *job);
}

QCoro::Task<void> KeychainBackend::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // A missing entry counts as deleted, so removing a key twice succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("keychain delete", *job);
}
