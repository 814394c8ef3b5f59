#pragma once
// Base of the tests of the AI dialogs: a fresh data folder, settings and fake
// prompts per test function, with the loopback Messages API as Anthropic.
#include <QObject>
#include <QDeadlineTimer>
#include <QTest>
#include <memory>
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "base/core/worker.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_prompts.h"
#include "testutil.h"

class AiDialogTest : public QObject {
protected:
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<FakeMessagesApi> m_api;

    void open_ai()
    {
        theme::apply(*qApp, QStringLiteral("light"));
        m_data = std::make_unique<TempData>();
        isolate_ai_env(*m_data);
        m_api = std::make_unique<FakeMessagesApi>();
        qputenv("ANTHROPIC_BASE_URL", m_api->base_url().toUtf8());
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        m_prompts = std::make_unique<FakePrompts>();
    }
    // Requests still running finish before their fakes and settings go.
    void close_ai()
    {
        for (QDeadlineTimer until(20000); !Worker::alive().isEmpty() && !until.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_prompts.reset();
        m_api.reset();
        m_settings.reset();
        m_data.reset();
        qunsetenv("ANTHROPIC_BASE_URL");
    }
};
