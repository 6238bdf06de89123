#pragma once

#include <QLoggingCategory>

// The clipboard worker's log category ("tessik.clipboard"). Error lines are
// one line each: a fixed prefix, then the description.
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)
