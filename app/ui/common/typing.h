#pragma once
// Whether the focus is in a place where a letter key types text, so bare-key
// shortcuts stand back.
bool user_typing();
