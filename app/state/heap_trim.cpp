/*
 * Turns bursts of release events into one delayed call of the trim callback, through a single-shot
 * timer that each request restarts. The controller's change signals are compared with the last
 * agent, conversation and streaming state seen, so only a real switch or the end of a turn asks
 * for a trim.
 */
#include "state/heap_trim.h"

#include "state/app_controller.h"

HeapTrim::HeapTrim(std::function<void()> trim, Settings settings, QObject* parent)
    : QObject(parent), m_trim(std::move(trim))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(settings.delayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_trim)
            m_trim();
    });
}

void HeapTrim::request()
{
    // Starting a running timer begins its interval again: with 3000 ms, requests at 0 and 2000
    // give one trim at 5000.
    m_timer.start();
}

void HeapTrim::follow(AppController* controller)
{
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (!controller)
        return;
    // The current state is the baseline, so following a controller does not itself request a trim.
    m_agentId = controller->agentId();
    m_threadId = controller->threadId();
    m_streaming = controller->streaming();
    connect(controller, &AppController::conversationsChanged, this, &HeapTrim::onConversationsChanged);
    connect(controller, &AppController::agentsChanged, this, &HeapTrim::onConversationsChanged);
    connect(controller, &AppController::turnChanged, this, &HeapTrim::onTurnChanged);
}

void HeapTrim::onConversationsChanged()
{
    const QString agentId = m_controller->agentId();
    const QString threadId = m_controller->threadId();
    if (agentId == m_agentId && threadId == m_threadId)
        return;
    m_agentId = agentId;
    m_threadId = threadId;
    request();
}

void HeapTrim::onTurnChanged()
{
    const bool streaming = m_controller->streaming();
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    if (!streaming)
        request();
}
