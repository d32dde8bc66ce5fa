#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace Async {

/// Runs `work` on the global thread pool and returns its result as a future.
/// A small stand-in for QtConcurrent::run so that the engine needs Qt Core alone.
template<typename Work>
[[nodiscard]] auto run(Work &&work) -> QFuture<std::invoke_result_t<std::decay_t<Work>>>
{
    using Result = std::invoke_result_t<std::decay_t<Work>>;
    // QThreadPool::start takes a std::function in Qt 6.4, which must be copyable: share the
    // promise instead of moving it into the job.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, work = std::decay_t<Work>(std::forward<Work>(work))]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
    return future;
}

/// A future that is already finished with `value`.
template<typename T>
[[nodiscard]] QFuture<T> ready(T value)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

} // namespace Async
