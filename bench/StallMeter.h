#pragma once

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace Bench {

/// The longest time the GUI thread went without turning its event loop while some work ran:
/// a 1 ms timer notes every turn, and the largest gap between two turns is the stall a user
/// would feel.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    /// Starts `work`, turns the event loop until `done` says it has finished (or `timeoutMs`
    /// passes), and returns the longest stall in milliseconds; negative on a time-out.
    double measure(const std::function<void()> &work, const std::function<bool()> &done,
                   int timeoutMs = 300'000)
    {
        m_longest = 0;
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
        work();
        while (!done()) {
            if (m_clock.elapsed() > timeoutMs) {
                m_timer.stop();
                return -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        m_timer.stop();
        // The stretch from the last turn to the end counts too.
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace Bench
