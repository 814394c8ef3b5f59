#pragma once
// One Messages API request as an operation describes it; ClaudeClient sends it.
#include "base/core/json.h"
#include <QString>

struct AiCall {
    QString system;          // system prompt
    ojson content;           // user message: a string, or a list of content blocks ending in a text block
    int max_tokens = 16000;  // 16000 plain, 32000 streamed, 8000 summary
    ojson schema;            // JSON schema of a structured answer; null for free text
    bool stream = false;     // streamed free text (review, summary)
};
