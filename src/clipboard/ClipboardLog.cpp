/*
 * Defines the clipboard log category that the header declares.
 */
#include "ClipboardLog.h"

Q_LOGGING_CATEGORY(lcClipboard, "tessik.clipboard")
