#pragma once
// What the document-tab tests set up per test: a fresh data folder and the fake
// prompts, and files written into that folder.
#include "fake_prompts.h"
#include "testutil.h"
#include <memory>

class DocFolder {
public:
    void start()
    {
        data = std::make_unique<TempData>();
        fake = std::make_unique<FakePrompts>();
    }
    void stop()
    {
        fake.reset();
        data.reset();
    }
    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString p = data->file(name);
        write_all(p, bytes);
        return p;
    }

    std::unique_ptr<TempData> data;
    std::unique_ptr<FakePrompts> fake;
};
