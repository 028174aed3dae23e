// The load step of the page kit: what a list shows while it loads (busy, the
// last failure's text) and the rule that only the newest load touches it.
// PageModel runs its loads through one; a model that shows several lists
// side by side holds one per list.
//
//     LoadStep m_load;
//     LoadStep::Fetch fetch = [this]() -> QCoro::Task<LoadStep::Commit> {
//         auto rows = co_await api->rows();
//         co_return [this, rows] { m_rows = rows; };
//     };
//     co_await m_load.run(this, std::move(fetch), [this] { emit changed(); });
#pragma once

#include "app_export.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class TESSALY_APP_EXPORT LoadStep {
public:
    // Stores what a fetch fetched.
    using Commit = std::function<void()>;
    using Fetch = std::function<QCoro::Task<Commit>()>;

    // `busy`: whether the list counts as loading before its first load.
    explicit LoadStep(bool busy = false) : m_busy(busy) {}
    LoadStep(const LoadStep&) = delete;
    LoadStep& operator=(const LoadStep&) = delete;

    bool busy() const { return m_busy; }
    // The last load's failure ("" when none).
    const QString& error() const { return m_error; }
    // How many loads have started.
    int generation() const { return m_generation; }

    // One load: generation + 1, busy and no error, `changed`; then it awaits
    // `fetch`. The commit (or the failure's text), the end of busy and
    // `changed` happen only while `owner` is alive, this is still the newest
    // load and `wanted` (when given) agrees; else nothing. `owner` (or the
    // object whose life it stands for) holds this LoadStep.
    QCoro::Task<void> run(QObject* owner, Fetch fetch, std::function<void()> changed,
                          std::function<bool()> wanted = {});

private:
    bool m_busy;
    QString m_error;
    int m_generation = 0;
};
