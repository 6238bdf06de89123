#pragma once

#include <QString>

namespace tessik {

// The session's autostart entry for tessik:
// $XDG_CONFIG_HOME/autostart/tessik.desktop (~/.config when unset). Desktops
// that follow the XDG autostart rules start `tessik --hidden` from it at login
// (recording, in the tray, no window). Main thread.
class AutostartFile {
public:
    // `path` empty: defaultPath().
    explicit AutostartFile(QString path = QString());

    static QString defaultPath();
    const QString& path() const { return m_path; }

    // True when the entry exists and is not switched off inside
    // (Hidden=true or X-GNOME-Autostart-enabled=false, as session settings
    // tools write it).
    bool isEnabled() const;

    // Writes the entry starting `program` (written atomically, the folder made
    // if needed), or removes it. False with `error` set when that fails; the
    // file is then as it was.
    bool setEnabled(bool enabled, const QString& program, QString* error = nullptr);

    // The entry's text for `program`.
    static QByteArray contents(const QString& program);

private:
    QString m_path;
};

} // namespace tessik
