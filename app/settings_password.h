// The password of the settings file. Where the system can keep a secret for the user
// (Windows: DPAPI), a password written in clear is replaced in the file, the first time the
// program reads it, by its protected form:
//
//   [connection]
//   password_protected=AQAAANCMnd8B...   ; readable by this Windows user on this machine only
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace app {

// The password of [connection], from the values of `password` (`clear`) or
// `password_protected`; a clear one is protected in the file at `path` where the platform
// can. Throws SettingsError.
// `login` names the server login the password belongs to, for the message when it is missing.
QString read_password(const QString& clear, const QString& protected_text, const QString& path,
                      const QString& login);

// The settings file's text with every `password` line of [connection] replaced: the first
// by `password_protected=<protected_text>`, the others (and any earlier protected line)
// dropped. Every other line, comment and line ending stays as it was. Nothing when
// [connection] has no password line.
std::optional<QByteArray> with_protected_password(const QByteArray& content,
                                                  const QString& protected_text);

} // namespace app
